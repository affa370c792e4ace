<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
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
        <source>	Initial number:%1
	Mask:%2
	Max limited number:%3</source>
        <translation>	初始号码：%1
	掩码：%2
	最大限制数：%3</translation>
    </message>
    <message>
        <source>	The other IMEIs : Add 1 by the order</source>
        <translation>	其他 IMEI：按顺序加 1</translation>
    </message>
    <message>
        <source>	The other IMEIs : Equal to the first</source>
        <translation>	其他 IMEI：与第一个相同</translation>
    </message>
    <message>
        <source>	The other IMEIs : None</source>
        <translation>	其他 IMEI：无</translation>
    </message>
    <message>
        <source>  Initial number:%1
  Mask:%2
  Max limited number:%3</source>
        <translation>  初始号码：%1
  掩码：%2
  最大限制数量：%3</translation>
    </message>
    <message>
        <source>  Port:%1
	Baud rate:%2</source>
        <translation>  端口：%1
	波特率：%2</translation>
    </message>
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
        <source>A1 to A3 of sheet %1 are empty or hold formulas; save the sheet as values.</source>
        <translation>工作表 %1 的 A1 至 A3 为空或含有公式；请将工作表另存为数值。</translation>
    </message>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>About Tarvix VEVUZ tool</source>
        <translation>关于 Tarvix VEVUZ 工具</translation>
    </message>
    <message>
        <source>About Tarvix ZUVE tool</source>
        <translation>关于 Tarvix ZUVE 工具</translation>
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
        <source>Can&apos;t read the IMEI history file!</source>
        <translation>无法读取 IMEI 历史文件！</translation>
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
        <source>Can&apos;t update the IMEI history file!</source>
        <translation>无法更新 IMEI 历史文件！</translation>
    </message>
    <message>
        <source>Cell %1 of sheet %2</source>
        <translation>工作表 %2 的单元格 %1</translation>
    </message>
    <message>
        <source>Check the former worksite flag: No</source>
        <translation>检查上一工位标志：否</translation>
    </message>
    <message>
        <source>Check the former worksite flag: Yes
	Site flag:%1</source>
        <translation>检查上一工位标志：是
	工位标志：%1</translation>
    </message>
    <message>
        <source>Create configure error!</source>
        <translation>创建配置文件出错！</translation>
    </message>
    <message>
        <source>Current MBSN write</source>
        <translation>当前写入的主板 SN</translation>
    </message>
    <message>
        <source>Current PSN write</source>
        <translation>当前写入的手机 SN</translation>
    </message>
    <message>
        <source>Custom IMEI failed!</source>
        <translation>生成自定义 IMEI 失败！</translation>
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
        <source>Custom phone SN failed!</source>
        <translation>自定义手机 SN 失败！</translation>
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
        <source>Flash type:%1</source>
        <translation>Flash 类型：%1</translation>
    </message>
    <message>
        <source>Have been written</source>
        <translation>已写入</translation>
    </message>
    <message>
        <source>Import IMEI from excel file failed!</source>
        <translation>从 Excel 文件导入 IMEI 失败！</translation>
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
        <source>Import phone SN from excel file failed!</source>
        <translation>从 Excel 文件导入手机 SN 失败！</translation>
    </message>
    <message>
        <source>Invalid IMEI or has repeated with prev IMEI</source>
        <translation>IMEI 无效或与前面的 IMEI 重复</translation>
    </message>
    <message>
        <source>Line %1, column %2: %3</source>
        <translation>第 %1 行，第 %2 列：%3</translation>
    </message>
    <message>
        <source>MainWindow</source>
        <translation>主窗口</translation>
    </message>
    <message>
        <source>Next MBSN input</source>
        <translation>下一个主板 SN 输入</translation>
    </message>
    <message>
        <source>Next PSN input</source>
        <translation>下一个手机 SN 输入</translation>
    </message>
    <message>
        <source>No handset is written until the length is mended in the configure file and the tool is started again.</source>
        <translation>在配置文件中修正长度并重新启动工具之前，不会写任何手机。</translation>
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
        <source>Password</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>Port type: Serial port</source>
        <translation>端口类型：串口</translation>
    </message>
    <message>
        <source>Port type: USB port</source>
        <translation>端口类型：USB 端口</translation>
    </message>
    <message>
        <source>Read MBSN input</source>
        <translation>读回的主板 SN</translation>
    </message>
    <message>
        <source>Read Phone SN</source>
        <translation>读回的手机 SN</translation>
    </message>
    <message>
        <source>Read and check</source>
        <translation>读回校验</translation>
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
        <source>SN source: Manual input
	Validate the inputed IMEI: No</source>
        <translation>号码来源：手动输入
	校验输入的 IMEI：否</translation>
    </message>
    <message>
        <source>SN source: Manual input
	Validate the inputed IMEI: Yes</source>
        <translation>号码来源：手动输入
	校验输入的 IMEI：是</translation>
    </message>
    <message>
        <source>SN source:Custom</source>
        <translation>号码来源：自定义</translation>
    </message>
    <message>
        <source>SN source:From excel file
	Path:%1
	Max limited number:%2</source>
        <translation>号码来源：Excel 文件
	路径：%1
	最大限制数：%2</translation>
    </message>
    <message>
        <source>SN source:Manual input</source>
        <translation>SN 来源：手动输入</translation>
    </message>
    <message>
        <source>Set power on mode: No</source>
        <translation>设置开机模式：否</translation>
    </message>
    <message>
        <source>Set power on mode: Yes
	Power on mode: Auto redial mode</source>
        <translation>设置开机模式：是
	开机模式：自动重拨模式</translation>
    </message>
    <message>
        <source>Set power on mode: Yes
	Power on mode: Auto reply mode</source>
        <translation>设置开机模式：是
	开机模式：自动应答模式</translation>
    </message>
    <message>
        <source>Set power on mode: Yes
	Power on mode: Auto test mode</source>
        <translation>设置开机模式：是
	开机模式：自动测试模式</translation>
    </message>
    <message>
        <source>Set power on mode: Yes
	Power on mode: Normal mode</source>
        <translation>设置开机模式：是
	开机模式：正常模式</translation>
    </message>
    <message>
        <source>Set power on mode: Yes
	Power on mode: Unknown mode (%1)</source>
        <translation>设置开机模式：是
	开机模式：未知模式（%1）</translation>
    </message>
    <message>
        <source>Set this worksite flag: No</source>
        <translation>设置本工位标志：否</translation>
    </message>
    <message>
        <source>Set this worksite flag: Yes
	Site flag:%1</source>
        <translation>设置本工位标志：是
	工位标志：%1</translation>
    </message>
    <message>
        <source>Setting information</source>
        <translation>设置信息</translation>
    </message>
    <message>
        <source>Setup</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>开始</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Tarvix VEVUZ tool v8.00.14</source>
        <translation>Tarvix VEVUZ 工具 v8.00.14</translation>
    </message>
    <message>
        <source>Tarvix ZUVE tool v8.00.14</source>
        <translation>Tarvix ZUVE 工具 v8.00.14</translation>
    </message>
    <message>
        <source>Tarvix write IMEI tool version 9.00.02</source>
        <translation>Tarvix 写 IMEI 工具 版本 9.00.02</translation>
    </message>
    <message>
        <source>Tarvix write mother board SN tool version 9.00.02</source>
        <translation>Tarvix 写主板 SN 工具 版本 9.00.02</translation>
    </message>
    <message>
        <source>Tarvix write phone SN tool version 9.00.02</source>
        <translation>Tarvix 写手机 SN 工具 版本 9.00.02</translation>
    </message>
    <message>
        <source>The %1 list is full: only the first %2 numbers were taken.</source>
        <translation>%1 列表已满：只取了前 %2 个号码。</translation>
    </message>
    <message>
        <source>The 1st worksite</source>
        <translation>第 1 工位</translation>
    </message>
    <message>
        <source>The 1th IMEI</source>
        <translation>第 1 个 IMEI</translation>
    </message>
    <message>
        <source>The 2nd worksite</source>
        <translation>第 2 工位</translation>
    </message>
    <message>
        <source>The 2th IMEI</source>
        <translation>第 2 个 IMEI</translation>
    </message>
    <message>
        <source>The 3rd worksite</source>
        <translation>第 3 工位</translation>
    </message>
    <message>
        <source>The 3th IMEI</source>
        <translation>第 3 个 IMEI</translation>
    </message>
    <message>
        <source>The 4th IMEI</source>
        <translation>第 4 个 IMEI</translation>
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
        <source>The configure file holds no length of the MBSN (BSNLEN)!</source>
        <translation>配置文件中没有主板 SN 的长度（BSNLEN）！</translation>
    </message>
    <message>
        <source>The configure file holds no length of the PSN (PSNLEN)!</source>
        <translation>配置文件中没有手机 SN 的长度（PSNLEN）！</translation>
    </message>
    <message>
        <source>The custom number in the configure file (initial number &quot;%1&quot;, mask &quot;%2&quot;) can not be used: %3
No IMEI is generated until it is corrected in the setup dialog.</source>
        <translation>配置文件中的自定义号码（初始号码“%1”，掩码“%2”）无法使用：%3
在设置对话框中改正之前不会生成任何 IMEI。</translation>
    </message>
    <message>
        <source>The custom part of IMEI must be digits!</source>
        <translation>IMEI 的自定义部分必须是数字！</translation>
    </message>
    <message>
        <source>The custom part of MBSN has %1 positions; at most %2 can be counted!</source>
        <translation>主板 SN 的自定义部分有 %1 位；最多只能计数 %2 位！</translation>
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
        <source>The custom part of phone SN has %1 positions; at most %2 can be counted!</source>
        <translation>手机 SN 的自定义部分有 %1 位；最多只能计数 %2 位！</translation>
    </message>
    <message>
        <source>The custom part of phone SN must be digits or letters!</source>
        <translation>手机 SN 的自定义部分必须是数字或字母！</translation>
    </message>
    <message>
        <source>The default settings are in use; the file is left unchanged.</source>
        <translation>正在使用默认设置；文件保持不变。</translation>
    </message>
    <message>
        <source>The factory sectors of the flash type %1 do not fit the programmer image!</source>
        <translation>Flash 类型 %1 的工厂扇区与烧写程序映像不符！</translation>
    </message>
    <message>
        <source>The file is left unchanged. No handset is written until it is mended or removed and the tool is started again.</source>
        <translation>该文件保持不变。在修复或删除该文件并重新启动工具之前，不会写入任何手机。</translation>
    </message>
    <message>
        <source>The history file %1 holds %2 lines that are not numbers as this tool writes them. They are kept in the file as they are, and every word in them counts as a number already used.</source>
        <translation>历史文件 %1 中有 %2 行不是本工具所写格式的号码。这些行按原样保留在文件中，其中的每个词都视为已使用的号码。</translation>
    </message>
    <message>
        <source>The length  of the init and mask code must be equal to the max limited length!</source>
        <translation>初始号码和掩码的长度必须等于最大限制长度！</translation>
    </message>
    <message>
        <source>The length of Init or Mask code of MBSN error!</source>
        <translation>主板序列号的初始号或掩码长度错误！</translation>
    </message>
    <message>
        <source>The length of init number and mask number must be equal to the length of max length of MBSN!</source>
        <translation>初始号码和掩码的长度必须等于主板 SN 的最大长度！</translation>
    </message>
    <message>
        <source>The length of init number and mask number must be equal to the length of max length of PSN!</source>
        <translation>初始号码和掩码的长度必须等于手机 SN 的最大长度！</translation>
    </message>
    <message>
        <source>The length of the MBSN in the configure file (%1) is out of range %2 to %3!</source>
        <translation>配置文件中主板 SN 的长度（%1）超出 %2 到 %3 的范围！</translation>
    </message>
    <message>
        <source>The length of the MBSN in the configure file (%1) is out of range %2 to %3, the default length %4 is used!</source>
        <translation>配置文件中的主板序列号长度 (%1) 超出 %2 到 %3 的范围，使用默认长度 %4！</translation>
    </message>
    <message>
        <source>The length of the PSN in the configure file (%1) is out of range %2 to %3!</source>
        <translation>配置文件中手机 SN 的长度（%1）超出 %2 到 %3 的范围！</translation>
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
        <source>The length of the init and mask code must be equal to the max limited length!</source>
        <translation>初始号码和掩码的长度必须等于最大限制长度！</translation>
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
        <source>The max limited number in the configure file (%1) is out of range 0 to 100000, %2 is used!</source>
        <translation>配置文件中的最大限制数（%1）超出 0 到 100000 的范围，将使用 %2！</translation>
    </message>
    <message>
        <source>The number of IMEIs per handset in the configure file (%1) is out of range 1 to 4, 1 is used!</source>
        <translation>配置文件中每部手机的 IMEI 个数（%1）超出 1 到 4 的范围，将使用 1！</translation>
    </message>
    <message>
        <source>The programmer file %1 could not be loaded: %2</source>
        <translation>无法加载烧写程序文件 %1：%2</translation>
    </message>
    <message>
        <source>The programmer file %1 has not been loaded!</source>
        <translation>尚未加载烧写程序文件 %1！</translation>
    </message>
    <message>
        <source>The root element is &lt;%1&gt;, not &lt;%2&gt;.</source>
        <translation>根元素是 &lt;%1&gt;，而不是 &lt;%2&gt;。</translation>
    </message>
    <message>
        <source>The settings could not be saved: they are in force only until the tool closes.</source>
        <translation>设置无法保存：仅在本工具关闭前有效。</translation>
    </message>
    <message>
        <source>The source file does not exist!</source>
        <translation>来源文件不存在！</translation>
    </message>
    <message>
        <source>Unknown worksite</source>
        <translation>未知工位</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Will input IMEI</source>
        <translation>待输入 IMEI</translation>
    </message>
    <message>
        <source>Write Configure file failed!</source>
        <translation>写配置文件失败！</translation>
    </message>
    <message>
        <source>You have already run an application.</source>
        <translation>程序已经在运行。</translation>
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
        <source>not an IMEI of 15 digits: %1</source>
        <translation>不是 15 位数字的 IMEI：%1</translation>
    </message>
    <message>
        <source>repeated in the source: %1</source>
        <translation>来源中重复：%1</translation>
    </message>
    <message>
        <source>vevuz.cfg did not exist,we will create a new file!</source>
        <translation>vevuz.cfg 不存在，将创建一个新文件！</translation>
    </message>
    <message>
        <source>zarov.cfg did not exist,we will create a new file!</source>
        <translation>zarov.cfg 不存在，将创建新文件！</translation>
    </message>
    <message>
        <source>zuve.cfg did not exist,we will create a new file!</source>
        <translation>zuve.cfg 不存在，将创建一个新文件！</translation>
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
    <name>QColorGraphicsView</name>
    <message>
        <source>Error!!</source>
        <translation>错误！！</translation>
    </message>
    <message>
        <source>Finished!</source>
        <translation>完成！</translation>
    </message>
    <message>
        <source>Idle...</source>
        <translation>空闲...</translation>
    </message>
    <message>
        <source>Setting...</source>
        <translation>设置中...</translation>
    </message>
    <message>
        <source>Unmount</source>
        <translation>未连接</translation>
    </message>
    <message>
        <source>Writting...</source>
        <translation>正在写入...</translation>
    </message>
</context>
<context>
    <name>QImeiSetupDialog</name>
    <message>
        <source>Excel files (*.xls)</source>
        <translation>Excel 文件 (*.xls)</translation>
    </message>
    <message>
        <source>Initial number and Mask should match</source>
        <translation>初始号码与掩码应当匹配</translation>
    </message>
    <message>
        <source>Initial number must be digits and consist of 14 characters.</source>
        <translation>初始号码必须是数字，且由 14 个字符组成。</translation>
    </message>
    <message>
        <source>Initial number must be digits or letters and consist of %1 characters.</source>
        <translation>初始号码必须由 %1 个数字或字母组成。</translation>
    </message>
    <message>
        <source>MBSN mask invalid</source>
        <translation>SN 掩码无效</translation>
    </message>
    <message>
        <source>Mask is invalid.</source>
        <translation>掩码无效。</translation>
    </message>
    <message>
        <source>Max limited number can&apos;t exceed 100000</source>
        <translation>最大限制数不能超过 100000</translation>
    </message>
    <message>
        <source>Max limited number must be digits.</source>
        <translation>最大限制数必须是数字。</translation>
    </message>
    <message>
        <source>Motherboard SN source</source>
        <translation>主板 SN 来源</translation>
    </message>
    <message>
        <source>Phone SN source</source>
        <translation>手机 SN 来源</translation>
    </message>
    <message>
        <source>Select Excel File</source>
        <translation>选择 Excel 文件</translation>
    </message>
    <message>
        <source>The custom-made characters must be digitals</source>
        <translation>自定义部分的字符必须是数字</translation>
    </message>
    <message>
        <source>The length of mask and init code must be equal to the max limited length of the MBSN!</source>
        <translation>掩码和初始号码的长度必须等于主板 SN 的最大限制长度！</translation>
    </message>
    <message>
        <source>The length of mask and init code must be equal to the max limited length of the PSN!</source>
        <translation>掩码和初始号码的长度必须等于手机 SN 的最大限制长度！</translation>
    </message>
    <message>
        <source>Verify the mothor board SN</source>
        <translation>校验主板 SN</translation>
    </message>
    <message>
        <source>Verify the phone SN</source>
        <translation>校验手机 SN</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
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
        <source>The flash type %1 in the flash list has a factory setting sector of %2 bytes; the writer needs a multiple of 4 from %3 to %4 bytes!</source>
        <translation>Flash 列表中 Flash 类型 %1 的工厂设置扇区为 %2 字节；写号工具需要 %3 到 %4 字节之间且为 4 的倍数！</translation>
    </message>
    <message>
        <source>The flash type %1 in the flash list has a factory setting sector of %2 bytes; the writer needs a multiple of 4 of at least %3 bytes!</source>
        <translation>Flash 列表中 Flash 类型 %1 的工厂设置扇区为 %2 字节；写号工具需要至少 %3 字节且为 4 的倍数！</translation>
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
    <name>QWIMEIThread</name>
    <message>
        <source>%1 file was not existed!</source>
        <translation>%1 文件不存在！</translation>
    </message>
    <message>
        <source>%1 was written before: it is in the history.</source>
        <translation>%1 以前已写过：它在历史记录中。</translation>
    </message>
    <message>
        <source>Can&apos;t update the IMEI history file!</source>
        <translation>无法更新 IMEI 历史文件！</translation>
    </message>
    <message>
        <source>Can&apos;t write the MBSN to the history file!</source>
        <translation>无法将主板 SN 写入历史文件！</translation>
    </message>
    <message>
        <source>Can&apos;t write the PSN to the history file!</source>
        <translation>无法将手机 SN 写入历史文件！</translation>
    </message>
    <message>
        <source>Check the former worksite flag failed!</source>
        <translation>检查上一工位标志失败！</translation>
    </message>
    <message>
        <source>Enter host mode failed!</source>
        <translation>进入主机模式失败！</translation>
    </message>
    <message>
        <source>Have not usable IMEI left!</source>
        <translation>没有可用的 IMEI 了！</translation>
    </message>
    <message>
        <source>Have not usable MBSN left!</source>
        <translation>没有可用的主板 SN 了！</translation>
    </message>
    <message>
        <source>Have not usable PSN left!</source>
        <translation>没有可用的手机 SN 了！</translation>
    </message>
    <message>
        <source>Init uart port failed!</source>
        <translation>初始化串口失败！</translation>
    </message>
    <message>
        <source>Invalid IMEI or has repeated with prev IMEI</source>
        <translation>IMEI 无效或与前面的 IMEI 重复</translation>
    </message>
    <message>
        <source>Invalid SN</source>
        <translation>无效的 SN</translation>
    </message>
    <message>
        <source>It has %1 characters; %2 are wanted.</source>
        <translation>它有 %1 个字符；需要 %2 个。</translation>
    </message>
    <message>
        <source>It repeats the IMEI of line %1.</source>
        <translation>与第 %1 行的 IMEI 重复。</translation>
    </message>
    <message>
        <source>Its check digit is wrong: the 15th digit must be %1.</source>
        <translation>校验位错误：第 15 位应为 %1。</translation>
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
        <source>Open the serial port...</source>
        <translation>正在打开串口...</translation>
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
        <source>Read IMEI from target failed!</source>
        <translation>从手机读取 IMEI 失败！</translation>
    </message>
    <message>
        <source>Read MBSN from target failed!</source>
        <translation>从手机读取主板 SN 失败！</translation>
    </message>
    <message>
        <source>Read PSN from target failed!</source>
        <translation>从手机读取手机 SN 失败！</translation>
    </message>
    <message>
        <source>Read factory sector 2 error!</source>
        <translation>读取工厂扇区 2 出错！</translation>
    </message>
    <message>
        <source>Read factory sector error!</source>
        <translation>读取工厂扇区出错！</translation>
    </message>
    <message>
        <source>Reading factory sector 2 data...(0%)</source>
        <translation>正在读取工厂扇区 2 数据...(0%)</translation>
    </message>
    <message>
        <source>Reading factory sector data...(0%)</source>
        <translation>正在读取工厂扇区数据...(0%)</translation>
    </message>
    <message>
        <source>Rst to ROM failed!</source>
        <translation>复位到 ROM 失败！</translation>
    </message>
    <message>
        <source>The IMEI %1 can not be written (not 15 digits, or written before): skipped.</source>
        <translation>IMEI %1 无法写入（不是 15 位数字，或以前已写过）：已跳过。</translation>
    </message>
    <message>
        <source>The IMEI read from target differs from the IMEI written!</source>
        <translation>从手机读回的 IMEI 与写入的 IMEI 不同！</translation>
    </message>
    <message>
        <source>The MBSN read from target is not the MBSN written!</source>
        <translation>从手机读回的主板 SN 与写入的不同！</translation>
    </message>
    <message>
        <source>The PSN read from target is not the PSN written!</source>
        <translation>从手机读回的手机 SN 与写入的不同！</translation>
    </message>
    <message>
        <source>The character &quot;%1&quot; is not allowed.</source>
        <translation>不允许使用字符“%1”。</translation>
    </message>
    <message>
        <source>The factory sector was blank: it is rebuilt from its backup copy.</source>
        <translation>工厂扇区为空：已根据其备份副本重建。</translation>
    </message>
    <message>
        <source>The flash programmer file was not loaded!</source>
        <translation>Flash 编程文件未加载！</translation>
    </message>
    <message>
        <source>The flash you had selected was not existed in our flash list</source>
        <translation>您所选的 Flash 不在 Flash 列表中</translation>
    </message>
    <message>
        <source>The port %1 (%2) could not be opened.</source>
        <translation>无法打开端口 %1 (%2)。</translation>
    </message>
    <message>
        <source>The port %1 could not be opened.</source>
        <translation>无法打开端口 %1。</translation>
    </message>
    <message>
        <source>The settings have not been read!</source>
        <translation>尚未读取设置！</translation>
    </message>
    <message>
        <source>UART port error!</source>
        <translation>串口出错！</translation>
    </message>
    <message>
        <source>Waiting for plugging a handset...</source>
        <translation>等待插入手机...</translation>
    </message>
    <message>
        <source>Waiting for the USB device to be ready...</source>
        <translation>等待 USB 设备就绪...</translation>
    </message>
    <message>
        <source>Waiting for the USB device to be ready......</source>
        <translation>等待 USB 设备就绪......</translation>
    </message>
    <message>
        <source>Write the IMEI OK!</source>
        <translation>写入 IMEI 成功！</translation>
    </message>
    <message>
        <source>Write the IMEI error!</source>
        <translation>写入 IMEI 出错！</translation>
    </message>
    <message>
        <source>Write the IMEI failed!</source>
        <translation>写入 IMEI 失败！</translation>
    </message>
    <message>
        <source>Write the MBSN OK!</source>
        <translation>写主板 SN 成功！</translation>
    </message>
    <message>
        <source>Write the MBSN error!</source>
        <translation>写主板 SN 出错！</translation>
    </message>
    <message>
        <source>Write the MBSN failed!</source>
        <translation>写主板 SN 失败！</translation>
    </message>
    <message>
        <source>Write the PSN OK!</source>
        <translation>写手机 SN 成功！</translation>
    </message>
    <message>
        <source>Write the PSN error!</source>
        <translation>写手机 SN 出错！</translation>
    </message>
    <message>
        <source>Write the PSN failed!</source>
        <translation>写手机 SN 失败！</translation>
    </message>
    <message>
        <source>Writing the IMEI to flash...(0%)</source>
        <translation>正在将 IMEI 写入 Flash...(0%)</translation>
    </message>
    <message>
        <source>Writing the MBSN to flash...(0%)</source>
        <translation>正在将主板 SN 写入 Flash...(0%)</translation>
    </message>
    <message>
        <source>Writing the PSN to flash...(0%)</source>
        <translation>正在将手机 SN 写入 Flash...(0%)</translation>
    </message>
    <message>
        <source>Written before: %1 was given to a handset whose UID could not be read.</source>
        <translation>以前已写过：%1 已写入一部无法读取 UID 的手机。</translation>
    </message>
    <message>
        <source>Written before: %1 was given to the handset with UID %2.</source>
        <translation>以前已写过：%1 已写入 UID 为 %2 的手机。</translation>
    </message>
    <message>
        <source>Written before: %1 was given to the handset with UID %2; the UID of this handset could not be read.</source>
        <translation>以前已写过：%1 已写入 UID 为 %2 的手机；无法读取本手机的 UID。</translation>
    </message>
    <message>
        <source>You had select a false flash type!</source>
        <translation>您选择的 Flash 类型错误！</translation>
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
<context>
    <name>imeiSetupDlg</name>
    <message>
        <source>Add 1 by the order</source>
        <translation>按顺序加 1</translation>
    </message>
    <message>
        <source>Baud(bps)</source>
        <translation>波特率(bps)</translation>
    </message>
    <message>
        <source>Browse&gt;&gt;</source>
        <translation>浏览&gt;&gt;</translation>
    </message>
    <message>
        <source>Canecl</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Check former worksite</source>
        <translation>检查上一工位</translation>
    </message>
    <message>
        <source>Chipset</source>
        <translation>芯片组</translation>
    </message>
    <message>
        <source>Custom number</source>
        <translation>自定义号码</translation>
    </message>
    <message>
        <source>Flag bit setting</source>
        <translation>标志位设置</translation>
    </message>
    <message>
        <source>Flash type</source>
        <translation>Flash 类型</translation>
    </message>
    <message>
        <source>Four IMEI</source>
        <translation>四个 IMEI</translation>
    </message>
    <message>
        <source>From data file</source>
        <translation>来自数据文件</translation>
    </message>
    <message>
        <source>Host port</source>
        <translation>主机端口</translation>
    </message>
    <message>
        <source>IMEI source</source>
        <translation>IMEI 来源</translation>
    </message>
    <message>
        <source>Initial number</source>
        <translation>初始号码</translation>
    </message>
    <message>
        <source>Manual input</source>
        <translation>手动输入</translation>
    </message>
    <message>
        <source>Mask</source>
        <translation>掩码</translation>
    </message>
    <message>
        <source>Max limited number</source>
        <translation>最大限制数</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>One IMEI</source>
        <translation>一个 IMEI</translation>
    </message>
    <message>
        <source>Port number</source>
        <translation>端口号</translation>
    </message>
    <message>
        <source>Port setting</source>
        <translation>端口设置</translation>
    </message>
    <message>
        <source>SIM card number</source>
        <translation>SIM 卡数量</translation>
    </message>
    <message>
        <source>Set power on mode</source>
        <translation>设置开机模式</translation>
    </message>
    <message>
        <source>Set self worksite flag</source>
        <translation>设置本工位标志</translation>
    </message>
    <message>
        <source>Setup</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Three IMEI</source>
        <translation>三个 IMEI</translation>
    </message>
    <message>
        <source>Two IMEI</source>
        <translation>两个 IMEI</translation>
    </message>
    <message>
        <source>Usb port</source>
        <translation>USB 端口</translation>
    </message>
    <message>
        <source>Validate</source>
        <translation>校验</translation>
    </message>
    <message>
        <source>Verify the IMEI Number</source>
        <translation>校验 IMEI 号码</translation>
    </message>
    <message>
        <source>Verify the SN Number</source>
        <translation>校验序列号</translation>
    </message>
</context>
</TS>
