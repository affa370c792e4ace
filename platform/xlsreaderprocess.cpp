// The parent side of a workbook read (readXlsList, platform/xlsreader.h): starts the reader
// program in a child process within its limits, waits for it while the application's
// event loop turns, and takes its answer (platform/xlsanswer.h).

#include "platform/xlsanswer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

XlsList failed(XlsList::Fault fault)
{
    XlsList list;
    list.status = XlsList::Status::ReaderFailed;
    list.fault = fault;
    return list;
}

bool onApplicationThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Lets the application's event loop turn while the child works (painting, timers,
// posted events); the user's input stays queued until the read has ended.
void keepApplicationAlive(bool onAppThread)
{
    if (onAppThread)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void closeFrom(int first)
{
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, unsigned(first), ~0u, 0u) == 0)
        return;
#endif
    const long max = std::min<long>(::sysconf(_SC_OPEN_MAX), 65536);
    for (long fd = first; fd < max; ++fd)
        ::close(int(fd));
}

// The descriptor itself when it is above the standard ones, else a copy that is; -1 stays.
int aboveStdio(int fd)
{
    return fd < 0 || fd > 2 ? fd : ::fcntl(fd, F_DUPFD, 3);
}

// A limit no higher than the hard limit this process has (which the child cannot raise).
rlim_t withinHardLimit(int resource, rlim_t wanted)
{
    struct rlimit now = {};
    if (::getrlimit(resource, &now) != 0 || now.rlim_max == RLIM_INFINITY)
        return wanted;
    return std::min(wanted, now.rlim_max);
}

// A descriptor that becomes readable when the child ends, or -1 where the system has none.
int openExitFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    Q_UNUSED(pid);
    return -1;
#endif
}

} // namespace

QString xlsReaderProgram()
{
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0)
        return QString();
    const QString self = QFile::decodeName(QByteArray(buffer, qsizetype(n)));
    return QFileInfo(self).absolutePath() + QStringLiteral("/xlsread");
}

XlsList readXlsList(const QString &path, const QString &sheet, int columns, const XlsReadOptions &options)
{
    const QString program = options.program.isEmpty() ? xlsReaderProgram() : options.program;
    const QByteArray programName = QFile::encodeName(program);
    if (program.isEmpty() || ::access(programName.constData(), X_OK) != 0)
        return failed(XlsList::Fault::NoReader);

    const int width = xlsanswer::listWidth(columns);
    const QByteArray pathArg = QFile::encodeName(path);
    const QByteArray sheetArg = sheet.toUtf8();
    const QByteArray widthArg = QByteArray::number(width);
    char *const argv[] = {const_cast<char *>(programName.constData()), const_cast<char *>(pathArg.constData()),
                          const_cast<char *>(sheetArg.constData()), const_cast<char *>(widthArg.constData()),
                          nullptr};
    const rlim_t memory = withinHardLimit(RLIMIT_AS, rlim_t(std::max<qint64>(options.memoryBytes, 1)));
    const rlim_t cpu = withinHardLimit(RLIMIT_CPU, rlim_t(std::max(options.cpuSeconds, 1)));
    const rlim_t cpuKill = withinHardLimit(RLIMIT_CPU, cpu + 1); // SIGXCPU at cpu, SIGKILL a second later
    const pid_t parent = ::getpid();

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return failed(XlsList::Fault::NoReader);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return failed(XlsList::Fault::NoReader);
    }
    if (pid == 0) {
        // The child: only calls that are safe after a fork, up to the exec.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL); // it never outlives the program that waits for it
        if (::getppid() != parent)
            ::_exit(xlsanswer::kExitNotStarted);
        // Both ends kept above 0..2 first, so that setting up one standard descriptor
        // cannot replace the other end (a program may run without its own 0..2).
        const int out = aboveStdio(pipeFds[1]);
        const int devNull = aboveStdio(::open("/dev/null", O_RDWR));
        if (out < 0 || devNull < 0 || ::dup2(devNull, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(devNull, 2) < 0)
            ::_exit(xlsanswer::kExitNotStarted);
        closeFrom(3);
        const struct rlimit as = {memory, memory};
        const struct rlimit cpuLimit = {cpu, cpuKill};
        const struct rlimit noCore = {0, 0};          // a crash leaves no core file behind
        if (::setrlimit(RLIMIT_AS, &as) != 0 || ::setrlimit(RLIMIT_CPU, &cpuLimit) != 0
            || ::setrlimit(RLIMIT_CORE, &noCore) != 0)
            ::_exit(xlsanswer::kExitNotStarted);
        ::signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execv(argv[0], argv);
        ::_exit(xlsanswer::kExitNotStarted);
    }

    ::close(pipeFds[1]);
    const int fd = pipeFds[0];
    const int exitFd = openExitFd(pid);
    const bool onAppThread = onApplicationThread();
    // Between two turns of the event loop the wait is short, so that the window paints.
    const int sliceMs = onAppThread ? 10 : 100;
    QDeadlineTimer deadline(std::max(options.wallMs, 0));
    // More than the largest answer for this width is refused as it comes, before it is kept.
    const qsizetype maxBytes = xlsanswer::maxAnswerBytes(width);
    QByteArray answer;
    bool timedOut = false;
    bool tooLong = false;
    bool atEnd = false; // the child has closed its output (it ended, or it is ending)
    bool reaped = false;
    int status = 0;
    struct rusage usage = {};
    while (!(atEnd && reaped)) {
        if (deadline.hasExpired()) {
            timedOut = true;
            break;
        }
        int waitMs = int(std::min<qint64>(deadline.remainingTime(), sliceMs));
        struct pollfd watched[2];
        nfds_t count = 0;
        if (!atEnd)
            watched[count++] = {fd, POLLIN, 0};
        if (!reaped && exitFd >= 0)
            watched[count++] = {exitFd, POLLIN, 0};
        else if (!reaped && atEnd)
            waitMs = std::min(waitMs, 1); // no way to wait for its end: look again soon
        ::poll(count ? watched : nullptr, count, waitMs);
        if (!atEnd && (watched[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            char chunk[65536];
            const ssize_t n = ::read(fd, chunk, sizeof(chunk));
            if (n > 0) {
                answer.append(chunk, qsizetype(n));
                if (answer.size() > maxBytes) {
                    tooLong = true;
                    break;
                }
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                atEnd = true;
            }
        }
        if (!reaped) {
            const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
            if (done == pid) {
                reaped = true;
            } else if (done < 0 && errno == ECHILD) {
                reaped = true; // someone else took its end: nothing is known of it
                status = -1;
            }
        }
        keepApplicationAlive(onAppThread);
    }
    ::close(fd);
    if (exitFd >= 0)
        ::close(exitFd);
    if (!reaped) {
        ::kill(pid, SIGKILL);
        while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
        }
    }

    if (timedOut)
        return failed(XlsList::Fault::TimedOut);
    if (tooLong)
        return failed(XlsList::Fault::BadReply);
    if (status == -1)
        return failed(XlsList::Fault::Crashed); // someone else took its end: nothing is known
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const qint64 cpuUsed = qint64(usage.ru_utime.tv_sec) + qint64(usage.ru_stime.tv_sec);
        if (signal == SIGXCPU || (signal == SIGKILL && cpuUsed >= qint64(cpu)))
            return failed(XlsList::Fault::TimedOut);
        return failed(XlsList::Fault::Crashed);
    }
    if (!WIFEXITED(status))
        return failed(XlsList::Fault::Crashed);
    switch (WEXITSTATUS(status)) {
    case xlsanswer::kExitAnswered: {
        XlsList list;
        if (!xlsanswer::decode(answer, width, &list))
            return failed(XlsList::Fault::BadReply);
        return list;
    }
    case xlsanswer::kExitOutOfMemory:
        return failed(XlsList::Fault::OutOfMemory);
    case xlsanswer::kExitNotStarted:
        return answer.isEmpty() ? failed(XlsList::Fault::NoReader) : failed(XlsList::Fault::Crashed);
    default:
        return failed(XlsList::Fault::Crashed);
    }
}
