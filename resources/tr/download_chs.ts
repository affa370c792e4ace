<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>DownloadWorker</name>
    <message>
        <source>%1 file was not existed!</source>
        <translation>%1 文件不存在！</translation>
    </message>
    <message>
        <source>Base address was not matched!</source>
        <translation>基地址不匹配！</translation>
    </message>
    <message>
        <source>Calib RF CRC failed!</source>
        <translation>校准 RF CRC 失败！</translation>
    </message>
    <message>
        <source>Can&apos;t update the History MBSN file!</source>
        <translation>无法更新主板序列号历史文件！</translation>
    </message>
    <message>
        <source>Can&apos;t update the History phone SN file!</source>
        <translation>无法更新手机序列号历史文件！</translation>
    </message>
    <message>
        <source>Check RF CRC failed!</source>
        <translation>检查 RF CRC 失败！</translation>
    </message>
    <message>
        <source>Check the former worksite flag failed!</source>
        <translation>检查上一工位标志失败！</translation>
    </message>
    <message>
        <source>Closed</source>
        <translation>已关闭</translation>
    </message>
    <message>
        <source>Downloading...</source>
        <translation>正在下载...</translation>
    </message>
    <message>
        <source>Enter host mode failed!</source>
        <translation>进入主机模式失败！</translation>
    </message>
    <message>
        <source>Factory sector size error!</source>
        <translation>工厂扇区大小错误！</translation>
    </message>
    <message>
        <source>Fast programmer file failed!</source>
        <translation>快速编程文件失败！</translation>
    </message>
    <message>
        <source>Finished!</source>
        <translation>完成！</translation>
    </message>
    <message>
        <source>Get UID failed!</source>
        <translation>获取 UID 失败！</translation>
    </message>
    <message>
        <source>Had not been calibrated or calibration data was destroied!</source>
        <translation>未校准或校准数据已损坏！</translation>
    </message>
    <message>
        <source>Have not usable MBSN left!</source>
        <translation>没有可用的主板序列号了！</translation>
    </message>
    <message>
        <source>Have not usable PSN left!</source>
        <translation>没有可用的手机序列号了！</translation>
    </message>
    <message>
        <source>Idle</source>
        <translation>空闲</translation>
    </message>
    <message>
        <source>Init USB port failed!</source>
        <translation>初始化 USB 端口失败！</translation>
    </message>
    <message>
        <source>Init uart port failed!</source>
        <translation>初始化串口失败！</translation>
    </message>
    <message>
        <source>Load ramrun error!</source>
        <translation>加载 ramrun 出错！</translation>
    </message>
    <message>
        <source>Load ramrun failed!</source>
        <translation>加载 ramrun 失败！</translation>
    </message>
    <message>
        <source>Lock the XCPU failed!</source>
        <translation>锁定 XCPU 失败！</translation>
    </message>
    <message>
        <source>Magic number error!</source>
        <translation>魔数错误！</translation>
    </message>
    <message>
        <source>Merge calibration data failed!</source>
        <translation>合并校准数据失败！</translation>
    </message>
    <message>
        <source>Open USB device failed: %1!</source>
        <translation>打开 USB 设备失败：%1！</translation>
    </message>
    <message>
        <source>Open uart port failed!</source>
        <translation>打开串口失败！</translation>
    </message>
    <message>
        <source>Read Chip ID error!</source>
        <translation>读取芯片 ID 出错！</translation>
    </message>
    <message>
        <source>Read Other data from target failed!</source>
        <translation>从目标读取其他数据失败！</translation>
    </message>
    <message>
        <source>Read RF CRC error!</source>
        <translation>读取 RF CRC 出错！</translation>
    </message>
    <message>
        <source>Read RF data error!</source>
        <translation>读取 RF 数据出错！</translation>
    </message>
    <message>
        <source>Read RF data from target failed!</source>
        <translation>从目标读取 RF 数据失败！</translation>
    </message>
    <message>
        <source>Read audio data from target failed!</source>
        <translation>从目标读取音频数据失败！</translation>
    </message>
    <message>
        <source>Read factory sector error!</source>
        <translation>读取工厂扇区错误！</translation>
    </message>
    <message>
        <source>Read other data from target failed!</source>
        <translation>从目标读取其他数据失败！</translation>
    </message>
    <message>
        <source>The USB device is gone (unplugged?)!</source>
        <translation>USB 设备已不存在（是否已拔出？）！</translation>
    </message>
    <message>
        <source>The USB device is in use by another program!</source>
        <translation>USB 设备正被其他程序占用！</translation>
    </message>
    <message>
        <source>This account has no access to the USB device (see the udev rule in the README)!</source>
        <translation>此账户无权访问该 USB 设备（请参阅 README 中的 udev 规则）！</translation>
    </message>
    <message>
        <source>Uart port was not found!</source>
        <translation>找不到串口！</translation>
    </message>
    <message>
        <source>Verify flash failed!</source>
        <translation>校验 Flash 失败！</translation>
    </message>
    <message>
        <source>Write MBSN to factory sector failed!</source>
        <translation>写入主板序列号到工厂扇区失败！</translation>
    </message>
    <message>
        <source>Write PSN to factory sector failed!</source>
        <translation>写入手机序列号到工厂扇区失败！</translation>
    </message>
</context>
<context>
    <name>LodHeader</name>
    <message>
        <source>Cannot create the folder [%1]</source>
        <translation>无法创建文件夹 [%1]</translation>
    </message>
    <message>
        <source>Cannot open [%1]: %2</source>
        <translation>无法打开 [%1]：%2</translation>
    </message>
    <message>
        <source>Cannot write [%1]: %2</source>
        <translation>无法写入 [%1]：%2</translation>
    </message>
    <message>
        <source>Reading [%1] failed: %2</source>
        <translation>读取 [%1] 失败：%2</translation>
    </message>
    <message>
        <source>The areas in the header of [%1] lie beyond the address space</source>
        <translation>[%1] 文件头中的区域超出了地址空间</translation>
    </message>
    <message>
        <source>The factory area in the header of [%1] does not lie above the calibration area</source>
        <translation>[%1] 文件头中的工厂区不在校准区之上</translation>
    </message>
    <message>
        <source>The flash type &quot;%1&quot; in [%2] is not a valid name</source>
        <translation>[%2] 中的 Flash 类型 &quot;%1&quot; 不是有效的名称</translation>
    </message>
    <message>
        <source>The flash type &quot;%1&quot; of [%2] is not in the flash list</source>
        <translation>[%2] 的 Flash 类型 &quot;%1&quot; 不在 Flash 列表中</translation>
    </message>
    <message>
        <source>The header of [%1] holds an address or size that is no hexadecimal number</source>
        <translation>[%1] 的文件头中有地址或大小不是十六进制数</translation>
    </message>
    <message>
        <source>The header of [%1] lacks %2</source>
        <translation>[%1] 的文件头缺少 %2</translation>
    </message>
    <message>
        <source>The sector map &quot;%1&quot; in [%2] is damaged: more than %3 MB of flash</source>
        <translation>[%2] 中的扇区表 &quot;%1&quot; 已损坏：Flash 超过 %3 MB</translation>
    </message>
    <message>
        <source>The sector map &quot;%1&quot; in [%2] is damaged: more than %3 sectors</source>
        <translation>[%2] 中的扇区表 &quot;%1&quot; 已损坏：扇区超过 %3 个</translation>
    </message>
    <message>
        <source>The sector map &quot;%1&quot; in [%2] is damaged: the entry &quot;%3&quot; has no sector size</source>
        <translation>[%2] 中的扇区表 &quot;%1&quot; 已损坏：条目 &quot;%3&quot; 没有扇区大小</translation>
    </message>
    <message>
        <source>The sector map &quot;%1&quot; in [%2] is not usable</source>
        <translation>[%2] 中的扇区表 &quot;%1&quot; 无法使用</translation>
    </message>
    <message>
        <source>[%1] is a calibration image without a flash header</source>
        <translation>[%1] 是校准文件，没有 Flash 文件头</translation>
    </message>
</context>
<context>
    <name>LodImage</name>
    <message>
        <source>Cannot add [%1]: no image is loaded</source>
        <translation>无法添加 [%1]：尚未加载映像</translation>
    </message>
    <message>
        <source>Cannot load [%1]: the section size %2 is too small</source>
        <translation>无法加载 [%1]：段大小 %2 太小</translation>
    </message>
    <message>
        <source>Cannot open [%1]: %2</source>
        <translation>无法打开 [%1]：%2</translation>
    </message>
    <message>
        <source>Line %1 of [%2] is not a valid lod line: &quot;%3&quot;</source>
        <translation>[%2] 的第 %1 行不是有效的 lod 行：&quot;%3&quot;</translation>
    </message>
    <message>
        <source>Line %1 of [%2]: address 0x%3 differs from the expected address 0x%4</source>
        <translation>[%2] 的第 %1 行：地址 0x%3 与预期地址 0x%4 不符</translation>
    </message>
    <message>
        <source>Reading [%1] failed: %2</source>
        <translation>读取 [%1] 失败：%2</translation>
    </message>
    <message>
        <source>[%1] is cut short: its last line, line %2, ends inside a number: &quot;%3&quot;</source>
        <translation>[%1] 不完整：最后一行（第 %2 行）在数字中间结束：&quot;%3&quot;</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>%1 cannot be read as an .xls workbook.</source>
        <translation>%1 无法作为 .xls 工作簿读取。</translation>
    </message>
    <message>
        <source>%1 cannot be read.</source>
        <translation>%1 无法读取。</translation>
    </message>
    <message>
        <source>%1 could not be used at start-up and is left unchanged; mend or remove it and restart the tool.</source>
        <translation>启动时无法使用 %1，该文件保持不变；请修复或删除它，然后重新启动工具。</translation>
    </message>
    <message>
        <source>%1 holds a fraction or a number too long to be exact; enter the numbers as text.</source>
        <translation>%1 含有小数或位数过多而不精确的数字；请以文本形式输入号码。</translation>
    </message>
    <message>
        <source>%1 numbers of the %2 source were not added to the list:</source>
        <translation>%2 来源中有 %1 个号码未加入列表：</translation>
    </message>
    <message>
        <source>%1: reading the workbook needed too much memory and was stopped; the file may be damaged.</source>
        <translation>%1：读取该工作簿所需内存过多，已被终止；文件可能已损坏。</translation>
    </message>
    <message>
        <source>%1: reading the workbook took too long and was stopped; the file may be damaged.</source>
        <translation>%1：读取该工作簿耗时过长，已被终止；文件可能已损坏。</translation>
    </message>
    <message>
        <source>%1: the workbook reader %2 could not be started.</source>
        <translation>%1：无法启动工作簿读取程序 %2。</translation>
    </message>
    <message>
        <source>%1: the workbook reader crashed on it; the file may be damaged.</source>
        <translation>%1：工作簿读取程序读取该文件时崩溃；文件可能已损坏。</translation>
    </message>
    <message>
        <source>%1: the workbook reader gave an answer that cannot be used; the file may be damaged.</source>
        <translation>%1：工作簿读取程序返回的结果无法使用；文件可能已损坏。</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>帮助(&amp;H)</translation>
    </message>
    <message>
        <source>&amp;Manage</source>
        <translation>管理(&amp;M)</translation>
    </message>
    <message>
        <source>&amp;Operations</source>
        <translation>操作(&amp;O)</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>视图(&amp;V)</translation>
    </message>
    <message>
        <source>A1 to A3 of sheet %1 are empty or hold formulas; save the sheet as values.</source>
        <translation>工作表 %1 的 A1 至 A3 为空或含有公式；请将工作表另存为数值。</translation>
    </message>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Can not read configure file!</source>
        <translation>无法读取配置文件！</translation>
    </message>
    <message>
        <source>Can&apos;t create the lock file %1: %2</source>
        <translation>无法创建锁文件 %1：%2</translation>
    </message>
    <message>
        <source>Can&apos;t read the History MBSN file!</source>
        <translation>无法读取主板序列号历史文件！</translation>
    </message>
    <message>
        <source>Can&apos;t read the History phone SN file!</source>
        <translation>无法读取手机序列号历史文件！</translation>
    </message>
    <message>
        <source>Can&apos;t update the History MBSN file!</source>
        <translation>无法更新主板序列号历史文件！</translation>
    </message>
    <message>
        <source>Can&apos;t update the History phone SN file!</source>
        <translation>无法更新手机序列号历史文件！</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Cell %1 of sheet %2</source>
        <translation>工作表 %2 的单元格 %1</translation>
    </message>
    <message>
        <source>Checksum of the lod file failed!</source>
        <translation>lod 文件校验和错误！</translation>
    </message>
    <message>
        <source>Closed</source>
        <translation>已关闭</translation>
    </message>
    <message>
        <source>Create configure error!</source>
        <translation>创建配置文件出错！</translation>
    </message>
    <message>
        <source>Custom MBSN failed!</source>
        <translation>生成自定义主板序列号失败！</translation>
    </message>
    <message>
        <source>Custom PSN failed!</source>
        <translation>生成自定义手机序列号失败！</translation>
    </message>
    <message>
        <source>Device %1</source>
        <translation>设备 %1</translation>
    </message>
    <message>
        <source>Device number</source>
        <translation>设备号</translation>
    </message>
    <message>
        <source>Empty file or the format of file is error!</source>
        <translation>文件为空或文件格式错误！</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Error configure file!</source>
        <translation>配置文件错误！</translation>
    </message>
    <message>
        <source>Failed to get flash info from lod file, we will use the parameters in configure!</source>
        <translation>无法从 lod 文件获取 Flash 信息，将使用配置文件中的参数！</translation>
    </message>
    <message>
        <source>Have not usable MBSN left!</source>
        <translation>没有可用的主板序列号了！</translation>
    </message>
    <message>
        <source>Have not usable PSN left!</source>
        <translation>没有可用的手机序列号了！</translation>
    </message>
    <message>
        <source>Import MBSN from excel file failed!</source>
        <translation>从 Excel 文件导入主板序列号失败！</translation>
    </message>
    <message>
        <source>Import PSN from excel file failed!</source>
        <translation>从 Excel 文件导入手机序列号失败！</translation>
    </message>
    <message>
        <source>Line %1, column %2: %3</source>
        <translation>第 %1 行，第 %2 列：%3</translation>
    </message>
    <message>
        <source>Load CFP file failed!</source>
        <translation>加载 CFP 文件失败！</translation>
    </message>
    <message>
        <source>Load Lod file failed!</source>
        <translation>加载 Lod 文件失败！</translation>
    </message>
    <message>
        <source>Load erase file failed!</source>
        <translation>加载擦除文件失败！</translation>
    </message>
    <message>
        <source>Load ramrun file failed!</source>
        <translation>加载 ramrun 文件失败！</translation>
    </message>
    <message>
        <source>Loading the lod file...</source>
        <translation>正在加载 lod 文件...</translation>
    </message>
    <message>
        <source>MainWindow</source>
        <translation>主窗口</translation>
    </message>
    <message>
        <source>Not find the string sheet in the excel file!</source>
        <translation>在 Excel 文件中找不到该工作表！</translation>
    </message>
    <message>
        <source>Numbers taken from the rows above it: %1.</source>
        <translation>已从其上方的行中取得的号码数：%1。</translation>
    </message>
    <message>
        <source>Open [%1] failed!</source>
        <translation>打开 [%1] 失败！</translation>
    </message>
    <message>
        <source>Port %1</source>
        <translation>端口 %1</translation>
    </message>
    <message>
        <source>Port number</source>
        <translation>端口号</translation>
    </message>
    <message>
        <source>Progress (%)</source>
        <translation>进度 (%)</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>Read excel file error!</source>
        <translation>读取 Excel 文件出错！</translation>
    </message>
    <message>
        <source>Row %1 of sheet %2</source>
        <translation>工作表 %2 的第 %1 行</translation>
    </message>
    <message>
        <source>Row %1 of sheet %2 is empty or holds a formula; save the sheet as values.</source>
        <translation>工作表 %2 的第 %1 行为空或含有公式；请将工作表另存为数值。</translation>
    </message>
    <message>
        <source>Serial port</source>
        <translation>串口</translation>
    </message>
    <message>
        <source>Setup</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Sleep seconds before start</source>
        <translation>开始前等待秒数</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>开始</translation>
    </message>
    <message>
        <source>Start all</source>
        <translation>全部开始</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>StatusBar</source>
        <translation>状态栏</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Stop all</source>
        <translation>全部停止</translation>
    </message>
    <message>
        <source>Tarvix download tool v8.00.14</source>
        <translation>Tarvix 下载工具 v8.00.14</translation>
    </message>
    <message>
        <source>Tarvix download tool v9.00.02</source>
        <translation>Tarvix 下载工具 v9.00.02</translation>
    </message>
    <message>
        <source>The %1 list is full: only the first %2 numbers were taken.</source>
        <translation>%1 列表已满：只取了前 %2 个号码。</translation>
    </message>
    <message>
        <source>The address in cfp file must be equal to the calib address of current flash!</source>
        <translation>cfp 文件中的地址必须与当前 Flash 的校准地址一致！</translation>
    </message>
    <message>
        <source>The custom part of MBSN must be digits or letters!</source>
        <translation>主板序列号的自定义部分必须是数字或字母！</translation>
    </message>
    <message>
        <source>The custom part of PSN must be digits or letters!</source>
        <translation>手机序列号的自定义部分必须是数字或字母！</translation>
    </message>
    <message>
        <source>The default settings are in use; the file is left unchanged.</source>
        <translation>正在使用默认设置；文件保持不变。</translation>
    </message>
    <message>
        <source>The history file %1 holds %2 lines that are not numbers as this tool writes them. They are kept in the file as they are, and every word in them counts as a number already used.</source>
        <translation>历史文件 %1 中有 %2 行不是本工具所写格式的号码。这些行按原样保留在文件中，其中的每个词都视为已使用的号码。</translation>
    </message>
    <message>
        <source>The length of Init or Mask code of MBSN error!</source>
        <translation>主板序列号的初始号或掩码长度错误！</translation>
    </message>
    <message>
        <source>The length of the MBSN in the configure file (%1) is out of range %2 to %3, the default length %4 is used!</source>
        <translation>配置文件中的主板序列号长度 (%1) 超出 %2 到 %3 的范围，使用默认长度 %4！</translation>
    </message>
    <message>
        <source>The length of the PSN in the configure file (%1) is out of range %2 to %3, the default length %4 is used!</source>
        <translation>配置文件中的手机序列号长度 (%1) 超出 %2 到 %3 的范围，使用默认长度 %4！</translation>
    </message>
    <message>
        <source>The length of the PSN was not equal to the length of the custum string!</source>
        <translation>手机序列号的长度与自定义字符串的长度不一致！</translation>
    </message>
    <message>
        <source>The lock file %1 does not name the program that made it (it is empty or damaged). Remove it if no copy of this program runs.</source>
        <translation>锁文件 %1 没有写明创建它的程序（文件为空或已损坏）。如果本程序没有其他副本在运行，请删除该文件。</translation>
    </message>
    <message>
        <source>The lock file %1 was left by a program that no longer runs, and it cannot be removed or made again: %2</source>
        <translation>锁文件 %1 是一个已不再运行的程序遗留的，它无法被删除或重新创建：%2</translation>
    </message>
    <message>
        <source>The lod file has no checksum line; it cannot be checked.</source>
        <translation>lod 文件没有校验和行，无法校验。</translation>
    </message>
    <message>
        <source>The lod file has overwrite the calibration sector!</source>
        <translation>lod 文件覆盖了校准扇区！</translation>
    </message>
    <message>
        <source>The lod file has overwrite the factorysetting sector!</source>
        <translation>lod 文件覆盖了工厂设置扇区！</translation>
    </message>
    <message>
        <source>The source file does not exist!</source>
        <translation>来源文件不存在！</translation>
    </message>
    <message>
        <source>Times</source>
        <translation>时间</translation>
    </message>
    <message>
        <source>ToolBar</source>
        <translation>工具栏</translation>
    </message>
    <message>
        <source>User management</source>
        <translation>用户管理</translation>
    </message>
    <message>
        <source>User manual</source>
        <translation>用户手册</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Write Configure file failed!</source>
        <translation>写配置文件失败！</translation>
    </message>
    <message>
        <source>You had not loaded a lod file successfully!</source>
        <translation>您还没有成功加载 lod 文件！</translation>
    </message>
    <message>
        <source>You have already run an application.</source>
        <translation>程序已经在运行。</translation>
    </message>
    <message>
        <source>You must select at least one content to update!</source>
        <translation>必须至少选择一项要更新的内容！</translation>
    </message>
    <message>
        <source>[%1] was not exist,please select the correct file!</source>
        <translation>[%1] 不存在，请选择正确的文件！</translation>
    </message>
    <message>
        <source>[%1] was not exist,please select the correct flash programmer file!</source>
        <translation>[%1] 不存在，请选择正确的 Flash 编程文件！</translation>
    </message>
    <message>
        <source>already written (in the history): %1</source>
        <translation>已写过（在历史记录中）：%1</translation>
    </message>
    <message>
        <source>download.cfg did not exist,we will create a new file!</source>
        <translation>download.cfg 不存在，将创建新文件！</translation>
    </message>
    <message>
        <source>download_usb.cfg did not exist,we will create a new file!</source>
        <translation>download_usb.cfg 不存在，将创建新文件！</translation>
    </message>
    <message>
        <source>flashlist.cfg did not exist!</source>
        <translation>flashlist.cfg 不存在！</translation>
    </message>
    <message>
        <source>lcdlist.cfg did not exist!</source>
        <translation>lcdlist.cfg 不存在！</translation>
    </message>
    <message>
        <source>not a valid serial number: %1</source>
        <translation>不是有效的序列号：%1</translation>
    </message>
    <message>
        <source>repeated in the source: %1</source>
        <translation>来源中重复：%1</translation>
    </message>
</context>
<context>
    <name>NumberHistory</name>
    <message>
        <source>A failed write (%1) left a part of a line in the history file, and it could not be cut back (%2). The file is not written again until the program is started anew; check its last line.</source>
        <translation>写入失败（%1）在历史文件中留下了半行，且无法截回（%2）。在程序重新启动之前不再写入该文件；请检查其最后一行。</translation>
    </message>
    <message>
        <source>The history file cannot be locked on its file system: %1</source>
        <translation>历史文件所在的文件系统无法加锁：%1</translation>
    </message>
    <message>
        <source>The history file cannot be opened: %1</source>
        <translation>无法打开历史文件：%1</translation>
    </message>
    <message>
        <source>The history file cannot be read: %1</source>
        <translation>无法读取历史文件：%1</translation>
    </message>
    <message>
        <source>The history file cannot be written: %1</source>
        <translation>无法写入历史文件：%1</translation>
    </message>
    <message>
        <source>The history file is locked by another program.</source>
        <translation>历史文件被另一个程序锁定。</translation>
    </message>
    <message>
        <source>The history file is not a plain file.</source>
        <translation>历史文件不是普通文件。</translation>
    </message>
    <message>
        <source>The history file was replaced again and again while its lock was awaited.</source>
        <translation>等待历史文件的锁时，该文件被反复替换。</translation>
    </message>
</context>
<context>
    <name>PasswordDlg</name>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Confirm:</source>
        <translation>确认：</translation>
    </message>
    <message>
        <source>New password:</source>
        <translation>新密码：</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Old password:</source>
        <translation>旧密码：</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密码</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>The flash type %1 in the flash list has a factory setting sector of %2 bytes, smaller than the %3 bytes of the factory block!</source>
        <translation>Flash 列表中 Flash 类型 %1 的工厂设置扇区为 %2 字节，小于工厂数据块的 %3 字节！</translation>
    </message>
    <message>
        <source>The flash type %1 in the flash list has an invalid %2 value &quot;%3&quot;!</source>
        <translation>Flash 列表中 Flash 类型 %1 的 %2 值 &quot;%3&quot; 无效！</translation>
    </message>
    <message>
        <source>The flash you had selected was not existed in our flash list</source>
        <translation>您选择的 Flash 不在 Flash 列表中</translation>
    </message>
</context>
<context>
    <name>QPasswordDlg</name>
    <message>
        <source>The new password is not confirmed correctly!</source>
        <translation>新密码两次输入不一致！</translation>
    </message>
    <message>
        <source>The password is not correct!</source>
        <translation>密码不正确！</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
</context>
<context>
    <name>QSetupDialog</name>
    <message>
        <source>Accessional file can not be empty.</source>
        <translation>附加文件不能为空。</translation>
    </message>
    <message>
        <source>Auto dial mode</source>
        <translation>自动拨号模式</translation>
    </message>
    <message>
        <source>Auto reply mode</source>
        <translation>自动应答模式</translation>
    </message>
    <message>
        <source>Auto test mode</source>
        <translation>自动测试模式</translation>
    </message>
    <message>
        <source>Baud rate(bps)</source>
        <translation>波特率(bps)</translation>
    </message>
    <message>
        <source>Cannot remove [%1]!</source>
        <translation>无法删除 [%1]！</translation>
    </message>
    <message>
        <source>Cannot write [%1]: %2</source>
        <translation>无法写入 [%1]：%2</translation>
    </message>
    <message>
        <source>Cfp files (*.cfp)</source>
        <translation>Cfp 文件 (*.cfp)</translation>
    </message>
    <message>
        <source>Check last worksite flag can not be empty.</source>
        <translation>检查上一工位标志不能为空。</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Excel files (*.xls)</source>
        <translation>Excel 文件 (*.xls)</translation>
    </message>
    <message>
        <source>Failed to get flash info from lod file,you must set the flash parameters manual!</source>
        <translation>无法从 lod 文件获取 Flash 信息，必须手动设置 Flash 参数！</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>文件名</translation>
    </message>
    <message>
        <source>Lod files (*.lod)</source>
        <translation>Lod 文件 (*.lod)</translation>
    </message>
    <message>
        <source>MBSN&apos;s custom-made characters must be digitals</source>
        <translation>主板序列号的自定义字符必须是数字</translation>
    </message>
    <message>
        <source>MBSN&apos;s initial number and Mask should match</source>
        <translation>主板序列号的初始号与掩码应匹配</translation>
    </message>
    <message>
        <source>MBSN&apos;s initial number must be digits or letters and consist of %1 characters.</source>
        <translation>主板序列号的初始号必须由 %1 个数字或字母组成。</translation>
    </message>
    <message>
        <source>MBSN&apos;s mask is invalid.</source>
        <translation>主板序列号的掩码无效。</translation>
    </message>
    <message>
        <source>MBSN&apos;s max limited number can&apos;t exceed 100000</source>
        <translation>主板序列号的最大数量不能超过 100000</translation>
    </message>
    <message>
        <source>MBSN&apos;s max limited number must be digits.</source>
        <translation>主板序列号的最大数量必须是数字。</translation>
    </message>
    <message>
        <source>Normal mode</source>
        <translation>正常模式</translation>
    </message>
    <message>
        <source>PSN&apos;s custom-made characters must be digitals</source>
        <translation>手机序列号的自定义字符必须是数字</translation>
    </message>
    <message>
        <source>PSN&apos;s initial number and Mask should match</source>
        <translation>手机序列号的初始号与掩码应匹配</translation>
    </message>
    <message>
        <source>PSN&apos;s initial number must be digits or letters and consist of %1 characters.</source>
        <translation>手机序列号的初始号必须由 %1 个数字或字母组成。</translation>
    </message>
    <message>
        <source>PSN&apos;s mask is invalid.</source>
        <translation>手机序列号的掩码无效。</translation>
    </message>
    <message>
        <source>PSN&apos;s max limited number can&apos;t exceed 100000</source>
        <translation>手机序列号的最大数量不能超过 100000</translation>
    </message>
    <message>
        <source>PSN&apos;s max limited number must be digits.</source>
        <translation>手机序列号的最大数量必须是数字。</translation>
    </message>
    <message>
        <source>Port 1</source>
        <translation>端口 1</translation>
    </message>
    <message>
        <source>Port 10</source>
        <translation>端口 10</translation>
    </message>
    <message>
        <source>Port 11</source>
        <translation>端口 11</translation>
    </message>
    <message>
        <source>Port 12</source>
        <translation>端口 12</translation>
    </message>
    <message>
        <source>Port 13</source>
        <translation>端口 13</translation>
    </message>
    <message>
        <source>Port 14</source>
        <translation>端口 14</translation>
    </message>
    <message>
        <source>Port 15</source>
        <translation>端口 15</translation>
    </message>
    <message>
        <source>Port 16</source>
        <translation>端口 16</translation>
    </message>
    <message>
        <source>Port 2</source>
        <translation>端口 2</translation>
    </message>
    <message>
        <source>Port 3</source>
        <translation>端口 3</translation>
    </message>
    <message>
        <source>Port 4</source>
        <translation>端口 4</translation>
    </message>
    <message>
        <source>Port 5</source>
        <translation>端口 5</translation>
    </message>
    <message>
        <source>Port 6</source>
        <translation>端口 6</translation>
    </message>
    <message>
        <source>Port 7</source>
        <translation>端口 7</translation>
    </message>
    <message>
        <source>Port 8</source>
        <translation>端口 8</translation>
    </message>
    <message>
        <source>Port 9</source>
        <translation>端口 9</translation>
    </message>
    <message>
        <source>Port number</source>
        <translation>端口号</translation>
    </message>
    <message>
        <source>Port status</source>
        <translation>端口状态</translation>
    </message>
    <message>
        <source>Program file can not be empty.</source>
        <translation>程序文件不能为空。</translation>
    </message>
    <message>
        <source>Serial Port can not repeat.</source>
        <translation>串口不能重复。</translation>
    </message>
    <message>
        <source>Serial port</source>
        <translation>串口</translation>
    </message>
    <message>
        <source>Set check flag can not be empty.</source>
        <translation>设置开机模式标志不能为空。</translation>
    </message>
    <message>
        <source>Set current worksite flag can not be empty.</source>
        <translation>设置当前工位标志不能为空。</translation>
    </message>
    <message>
        <source>The 1st worksite</source>
        <translation>第 1 工位</translation>
    </message>
    <message>
        <source>The 2nd worksite</source>
        <translation>第 2 工位</translation>
    </message>
    <message>
        <source>The 3rd worksite</source>
        <translation>第 3 工位</translation>
    </message>
    <message>
        <source>The 4th worksite</source>
        <translation>第 4 工位</translation>
    </message>
    <message>
        <source>The 5th worksite</source>
        <translation>第 5 工位</translation>
    </message>
    <message>
        <source>The 6th worksite</source>
        <translation>第 6 工位</translation>
    </message>
    <message>
        <source>The length of Init or Mask code of MBSN error!</source>
        <translation>主板序列号的初始号或掩码长度错误！</translation>
    </message>
    <message>
        <source>The length of Init or Mask code of PSN error!</source>
        <translation>手机序列号的初始号或掩码长度错误！</translation>
    </message>
    <message>
        <source>The lod file has no checksum line; it cannot be checked.</source>
        <translation>lod 文件没有校验和行，无法校验。</translation>
    </message>
    <message>
        <source>USB device 1</source>
        <translation>USB 设备 1</translation>
    </message>
    <message>
        <source>USB device 10</source>
        <translation>USB 设备 10</translation>
    </message>
    <message>
        <source>USB device 11</source>
        <translation>USB 设备 11</translation>
    </message>
    <message>
        <source>USB device 12</source>
        <translation>USB 设备 12</translation>
    </message>
    <message>
        <source>USB device 13</source>
        <translation>USB 设备 13</translation>
    </message>
    <message>
        <source>USB device 14</source>
        <translation>USB 设备 14</translation>
    </message>
    <message>
        <source>USB device 15</source>
        <translation>USB 设备 15</translation>
    </message>
    <message>
        <source>USB device 16</source>
        <translation>USB 设备 16</translation>
    </message>
    <message>
        <source>USB device 2</source>
        <translation>USB 设备 2</translation>
    </message>
    <message>
        <source>USB device 3</source>
        <translation>USB 设备 3</translation>
    </message>
    <message>
        <source>USB device 4</source>
        <translation>USB 设备 4</translation>
    </message>
    <message>
        <source>USB device 5</source>
        <translation>USB 设备 5</translation>
    </message>
    <message>
        <source>USB device 6</source>
        <translation>USB 设备 6</translation>
    </message>
    <message>
        <source>USB device 7</source>
        <translation>USB 设备 7</translation>
    </message>
    <message>
        <source>USB device 8</source>
        <translation>USB 设备 8</translation>
    </message>
    <message>
        <source>USB device 9</source>
        <translation>USB 设备 9</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>You must select a LCD ID!</source>
        <translation>必须选择一个 LCD ID！</translation>
    </message>
    <message>
        <source>You must select at least on content to be updated!</source>
        <translation>必须至少选择一项要更新的内容！</translation>
    </message>
    <message>
        <source>[%1] is not exist!</source>
        <translation>[%1] 不存在！</translation>
    </message>
</context>
<context>
    <name>SetupDialog</name>
    <message>
        <source>Accessional file</source>
        <translation>附加文件</translation>
    </message>
    <message>
        <source>All</source>
        <translation>全部</translation>
    </message>
    <message>
        <source>Audio data</source>
        <translation>音频数据</translation>
    </message>
    <message>
        <source>Browse&gt;&gt;</source>
        <translation>浏览&gt;&gt;</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Check last worksite flag</source>
        <translation>检查上一工位标志</translation>
    </message>
    <message>
        <source>Check the calibration status</source>
        <translation>检查校准状态</translation>
    </message>
    <message>
        <source>Custom number</source>
        <translation>自定义号码</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>下载</translation>
    </message>
    <message>
        <source>Download files</source>
        <translation>下载文件</translation>
    </message>
    <message>
        <source>Erase calibration sector</source>
        <translation>擦除校准扇区</translation>
    </message>
    <message>
        <source>Erase factory setting sector</source>
        <translation>擦除工厂设置扇区</translation>
    </message>
    <message>
        <source>Erase full flash</source>
        <translation>擦除整个 Flash</translation>
    </message>
    <message>
        <source>Erase setting</source>
        <translation>擦除设置</translation>
    </message>
    <message>
        <source>Erase user date sector</source>
        <translation>擦除用户数据扇区</translation>
    </message>
    <message>
        <source>Flag options</source>
        <translation>标志选项</translation>
    </message>
    <message>
        <source>Flash</source>
        <translation>Flash</translation>
    </message>
    <message>
        <source>Flash Type</source>
        <translation>Flash 类型</translation>
    </message>
    <message>
        <source>From data file</source>
        <translation>来自数据文件</translation>
    </message>
    <message>
        <source>GPADC</source>
        <translation>GPADC</translation>
    </message>
    <message>
        <source>Host port</source>
        <translation>主机端口</translation>
    </message>
    <message>
        <source>Initial number</source>
        <translation>初始号</translation>
    </message>
    <message>
        <source>LCD Setting</source>
        <translation>LCD 设置</translation>
    </message>
    <message>
        <source>LCD Type:</source>
        <translation>LCD 类型：</translation>
    </message>
    <message>
        <source>Mask</source>
        <translation>掩码</translation>
    </message>
    <message>
        <source>Max limited number</source>
        <translation>最大数量</translation>
    </message>
    <message>
        <source>Motherboard SN</source>
        <translation>主板序列号</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Phone SN</source>
        <translation>手机序列号</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>端口</translation>
    </message>
    <message>
        <source>Port setting</source>
        <translation>端口设置</translation>
    </message>
    <message>
        <source>Program file</source>
        <translation>程序文件</translation>
    </message>
    <message>
        <source>RF data</source>
        <translation>RF 数据</translation>
    </message>
    <message>
        <source>Set current worksite flag</source>
        <translation>设置当前工位标志</translation>
    </message>
    <message>
        <source>Set flag</source>
        <translation>设置标志</translation>
    </message>
    <message>
        <source>Set power on mode flag</source>
        <translation>设置开机模式标志</translation>
    </message>
    <message>
        <source>Setup</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>USB port</source>
        <translation>USB 端口</translation>
    </message>
    <message>
        <source>Update calibration paramters</source>
        <translation>更新校准参数</translation>
    </message>
    <message>
        <source>Write SN</source>
        <translation>写序列号</translation>
    </message>
</context>
</TS>
