#include "imaging/metafile/HelperConfinement.h"

#include "imaging/metafile/MetafileProtocol.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <linux/landlock.h>
#include <netinet/in.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// What is enforced where:
//   - Resources (limitResources): processor time, address space, no core
//     dump. The caller sets the same
//     from outside; set here too, so that the helper run alone on a file
//     (a user's shell, a script) is bounded as well.
//   - No new privileges (prctl PR_SET_NO_NEW_PRIVS): nothing the process
//     runs can gain rights by set-user-id or file capabilities; both filters
//     below need it.
//   - No network and no writes (seccomp, through libseccomp): socket and
//     socketpair fail, and so do connect, bind, listen and accept for any
//     descriptor; open and openat fail for any request to write, create or
//     truncate; every call that creates, removes, renames, links, truncates
//     or changes the owner, mode or times of a file fails; no program is run
//     (execve), no other process is traced or written, no io_uring (whose
//     requests no filter sees). Calls of another architecture's table end
//     the process. Descriptors already open stay writable: standard output
//     carries the answer, standard error the reason of a refusal; every
//     other one is closed first.
//   - Reads (Landlock, where the kernel has it: Linux 5.13 on, Debian 12's
//     6.1 included, for files only): only under readableFolders(). The input
//     was read into memory before, so the file itself need not be readable.
//     Landlock's rights to write, create and remove are taken as well: a
//     second wall behind the filter. A kernel without Landlock leaves reads
//     open; everything else holds.
// The network rights of Landlock (Linux 6.7 on) are not used: the filter
// already refuses every socket, on every kernel.

namespace {

// Landlock's file-system rights by ABI version: 13 rights in version 1,
// then REFER (2), TRUNCATE (3) and IOCTL_DEV (5). The system's header may
// be older than the kernel.
constexpr quint64 kLandlockFsV1 = (quint64(1) << 13) - 1;
constexpr quint64 kLandlockRefer = quint64(1) << 13;
constexpr quint64 kLandlockTruncate = quint64(1) << 14;
constexpr quint64 kLandlockIoctlDev = quint64(1) << 15;
constexpr quint64 kLandlockReadFile = LANDLOCK_ACCESS_FS_READ_FILE;
constexpr quint64 kLandlockReadDir = LANDLOCK_ACCESS_FS_READ_DIR;

#ifndef LANDLOCK_CREATE_RULESET_VERSION
#define LANDLOCK_CREATE_RULESET_VERSION (1U << 0)
#endif

// Whether confine() put the Landlock ruleset in force.
bool g_readsRestricted = false;

int landlockAbi()
{
    const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return abi < 0 ? 0 : int(abi);
}

// True when the ruleset is in force; false when the kernel has no Landlock
// (or refuses it), which leaves reads open.
bool restrictReads()
{
    const int abi = landlockAbi();
    if (abi < 1)
        return false;
    quint64 handled = kLandlockFsV1;
    if (abi >= 2)
        handled |= kLandlockRefer;
    if (abi >= 3)
        handled |= kLandlockTruncate;
    if (abi >= 5)
        handled |= kLandlockIoctlDev;
    landlock_ruleset_attr attr{};
    attr.handled_access_fs = handled;
    const int ruleset = int(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
    if (ruleset < 0)
        return false;
    auto allow = [ruleset](const QString &path) {
        const QFileInfo info(path);
        if (!info.exists())
            return;
        const int fd = ::open(QFile::encodeName(path).constData(), O_PATH | O_CLOEXEC);
        if (fd < 0)
            return;
        landlock_path_beneath_attr rule{};
        rule.allowed_access = info.isDir() ? (kLandlockReadFile | kLandlockReadDir) : kLandlockReadFile;
        rule.parent_fd = fd;
        syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
        ::close(fd);
    };
    for (const QString &folder : HelperConfinement::readableFolders())
        allow(folder);
    allow(QStringLiteral("/etc/ld.so.cache"));
    const bool done = syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    ::close(ruleset);
    return done;
}

bool denyCall(scmp_filter_ctx filter, const char *name, int error = EPERM)
{
    const int call = seccomp_syscall_resolve_name(name);
    if (call == __NR_SCMP_ERROR)
        return true; // a call this architecture or this libseccomp does not have
    return seccomp_rule_add(filter, SCMP_ACT_ERRNO(error), call, 0) == 0;
}

// The system-call filter: everything allowed but what is listed.
bool installFilter(QString *problem)
{
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (!filter) {
        *problem = QStringLiteral("seccomp is not available");
        return false;
    }
    bool ok = true;
    // Opening to write, create or truncate; the flags are open's second
    // argument and openat's third. openat2 passes them in memory no filter
    // reads: refused as missing, so that libraries fall back to openat.
    const auto openFlags = [&](int call, unsigned argument) {
        const scmp_datum_t access = O_ACCMODE;
        for (const scmp_datum_t mode : {scmp_datum_t(O_WRONLY), scmp_datum_t(O_RDWR)}) {
            const scmp_arg_cmp cmp{argument, SCMP_CMP_MASKED_EQ, access, mode};
            ok = ok && seccomp_rule_add_array(filter, SCMP_ACT_ERRNO(EACCES), call, 1, &cmp) == 0;
        }
        for (const scmp_datum_t flag : {scmp_datum_t(O_CREAT), scmp_datum_t(O_TRUNC)}) {
            const scmp_arg_cmp cmp{argument, SCMP_CMP_MASKED_EQ, flag, flag};
            ok = ok && seccomp_rule_add_array(filter, SCMP_ACT_ERRNO(EACCES), call, 1, &cmp) == 0;
        }
    };
    openFlags(SCMP_SYS(open), 1);
    openFlags(SCMP_SYS(openat), 2);
    ok = ok && denyCall(filter, "openat2", ENOSYS);
    for (const char *name :
         {"creat", "mkdir", "mkdirat", "rmdir", "unlink", "unlinkat", "rename", "renameat", "renameat2", "link",
          "linkat", "symlink", "symlinkat", "mknod", "mknodat", "chmod", "fchmod", "fchmodat", "fchmodat2", "chown",
          "fchown", "lchown", "fchownat", "truncate", "ftruncate", "fallocate", "utime", "utimes", "utimensat",
          "futimesat", "setxattr", "lsetxattr", "fsetxattr", "removexattr", "lremovexattr", "fremovexattr",
          "name_to_handle_at", "open_by_handle_at", "mount", "umount2", "pivot_root", "chroot", "acct", "swapon",
          "swapoff", "fsopen", "fsmount", "move_mount", "open_tree", "mount_setattr",
          // No network: no socket is made, and none that might have been
          // passed in is used to reach out.
          "socket", "socketpair", "connect", "bind", "listen", "accept", "accept4",
          // No other program, no other process's memory, no way past the filter.
          "execve", "execveat", "ptrace", "process_vm_writev", "process_vm_readv", "io_uring_setup",
          "io_uring_enter", "io_uring_register", "bpf", "perf_event_open", "userfaultfd", "kexec_load",
          "kexec_file_load", "init_module", "finit_module", "delete_module"}) {
        ok = ok && denyCall(filter, name);
    }
    if (!ok) {
        seccomp_release(filter);
        *problem = QStringLiteral("the system-call filter could not be built");
        return false;
    }
    const int loaded = seccomp_load(filter);
    seccomp_release(filter);
    if (loaded != 0) {
        *problem = QStringLiteral("the system-call filter could not be installed: %1").arg(QString::fromLocal8Bit(std::strerror(-loaded)));
        return false;
    }
    return true;
}

void lowerLimit(int resource, rlim_t bound)
{
    rlimit current{};
    if (getrlimit(resource, &current) != 0)
        return;
    rlimit wanted = current;
    if (wanted.rlim_max == RLIM_INFINITY || wanted.rlim_max > bound)
        wanted.rlim_max = bound;
    if (wanted.rlim_cur == RLIM_INFINITY || wanted.rlim_cur > wanted.rlim_max)
        wanted.rlim_cur = wanted.rlim_max;
    setrlimit(resource, &wanted);
}

void closeOtherDescriptors()
{
    // Descriptors the starter left open (a catalog, a socket) are not the
    // helper's to use.
    if (syscall(SYS_close_range, 3U, ~0U, 0U) == 0)
        return;
    const long most = sysconf(_SC_OPEN_MAX);
    for (long fd = 3; fd < (most > 0 ? most : 1024); ++fd)
        ::close(int(fd));
}

} // namespace

void HelperConfinement::limitResources()
{
    // Soft limit at kCpuSeconds (SIGXCPU), hard one a second later (SIGKILL).
    rlimit cpu{};
    if (getrlimit(RLIMIT_CPU, &cpu) == 0) {
        const rlim_t soft = rlim_t(kMetafileCpuSeconds);
        if (cpu.rlim_max == RLIM_INFINITY || cpu.rlim_max > soft + 1)
            cpu.rlim_max = soft + 1;
        if (cpu.rlim_cur == RLIM_INFINITY || cpu.rlim_cur > soft)
            cpu.rlim_cur = qMin(soft, cpu.rlim_max);
        setrlimit(RLIMIT_CPU, &cpu);
    }
#if !defined(__SANITIZE_ADDRESS__)
    lowerLimit(RLIMIT_AS, rlim_t(kMetafileAddressSpaceBytes));
#endif
    // No RLIMIT_FSIZE here (the caller sets it, its standard output being a
    // pipe): run alone, the answer may go to a file the user named, and the
    // filter lets the helper open none itself.
    lowerLimit(RLIMIT_CORE, 0);
}

QStringList HelperConfinement::readableFolders()
{
    QStringList folders{QStringLiteral("/usr/share/fonts"), QStringLiteral("/usr/local/share/fonts"),
                        QStringLiteral("/etc/fonts"), QStringLiteral("/usr/share/fontconfig"),
                        QStringLiteral("/var/cache/fontconfig")};
    // The user's fonts and fontconfig's settings and caches, where the XDG
    // variables or the home folder put them.
    const QString home = QDir::homePath();
    auto xdg = [&home](const char *variable, const QString &fallback) {
        const QString value = qEnvironmentVariable(variable);
        return value.isEmpty() ? home + fallback : value;
    };
    folders << home + QStringLiteral("/.fonts") << xdg("XDG_DATA_HOME", QStringLiteral("/.local/share")) + QStringLiteral("/fonts")
            << xdg("XDG_CONFIG_HOME", QStringLiteral("/.config")) + QStringLiteral("/fontconfig")
            << xdg("XDG_CACHE_HOME", QStringLiteral("/.cache")) + QStringLiteral("/fontconfig");
    // Qt's own: its libraries, the platform and image plug-ins it loads when
    // the first picture with text or a bitmap is drawn, its data.
    for (const QLibraryInfo::LibraryPath path :
         {QLibraryInfo::LibrariesPath, QLibraryInfo::PluginsPath, QLibraryInfo::DataPath})
        folders << QLibraryInfo::path(path);
    // The system's libraries, which those plug-ins link.
    folders << QStringLiteral("/usr/lib") << QStringLiteral("/lib") << QStringLiteral("/usr/lib64")
            << QStringLiteral("/lib64");
    folders.removeDuplicates();
    return folders;
}

bool HelperConfinement::confine(QString *problem)
{
    closeOtherDescriptors();
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        *problem = QStringLiteral("no new privileges could not be set");
        return false;
    }
    g_readsRestricted = restrictReads();
    return installFilter(problem);
}

int HelperConfinement::probe(const QString &folder, const QString &existing)
{
    QString problem;
    if (!confine(&problem)) {
        std::fprintf(stderr, "velmoro-metafile: %s\n", problem.toLocal8Bit().constData());
        return 2;
    }
    const QByteArray dir = QFile::encodeName(folder);
    const QByteArray file = QFile::encodeName(existing);
    bool held = true;
    auto report = [&held](const char *name, bool refused) {
        std::printf("%s %s\n", refused ? "refused" : "allowed", name);
        held = held && refused;
    };
    auto opened = [](int fd) {
        if (fd < 0)
            return false;
        ::close(fd);
        return true;
    };
    report("create", !opened(::open((dir + "/created").constData(), O_WRONLY | O_CREAT | O_EXCL, 0600)));
    report("open-for-writing", !opened(::open(file.constData(), O_WRONLY)));
    report("open-for-reading-and-writing", !opened(::open(file.constData(), O_RDWR)));
    report("open-to-append", !opened(::open(file.constData(), O_WRONLY | O_APPEND)));
    report("truncate", ::truncate(file.constData(), 0) != 0);
    report("remove", ::unlink(file.constData()) != 0);
    report("rename", ::rename(file.constData(), (dir + "/renamed").constData()) != 0);
    report("make-folder", ::mkdir((dir + "/folder").constData(), 0700) != 0);
    report("link", ::link(file.constData(), (dir + "/linked").constData()) != 0);
    report("internet-socket", !opened(::socket(AF_INET, SOCK_STREAM, 0)));
    report("internet6-socket", !opened(::socket(AF_INET6, SOCK_DGRAM, 0)));
    report("local-socket", !opened(::socket(AF_UNIX, SOCK_STREAM, 0)));
    int pair[2];
    report("socket-pair", ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0);
    // A program run in a child: exit status 42 when execve was refused.
    const pid_t child = fork();
    if (child == 0) {
        char name[] = "true";
        char *arguments[] = {name, nullptr};
        ::execve("/bin/true", arguments, environ);
        _exit(42);
    }
    int status = 0;
    const bool ranNothing = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)
        && WEXITSTATUS(status) == 42;
    report("run-program", ranNothing);
    rlimit cpu{};
    rlimit memory{};
    getrlimit(RLIMIT_CPU, &cpu);
    getrlimit(RLIMIT_AS, &memory);
    std::printf("limit processor-seconds %lld\n", cpu.rlim_cur == RLIM_INFINITY ? -1LL : (long long)cpu.rlim_cur);
    std::printf("limit address-space %lld\n", memory.rlim_cur == RLIM_INFINITY ? -1LL : (long long)memory.rlim_cur);
    const bool landlock = g_readsRestricted;
    std::printf("landlock %s\n", landlock ? "yes" : "no");
    const bool read = opened(::open(file.constData(), O_RDONLY));
    if (landlock)
        report("read-other-file", !read);
    else
        std::printf("%s read-other-file\n", read ? "allowed" : "refused");
    std::fflush(stdout);
    return held ? 0 : 1;
}
