// Runs one command and reports its wall time, CPU time and peak memory:
//
//   bench_measure LIMIT_SECONDS LOGFILE COMMAND [ARGS...]
//
// prints "wall_s cpu_s maxrss_kb status" on one line, where status is the
// exit status, "signal N", or "timeout" when the command ran past the limit
// and was killed. The command's own output goes to LOGFILE.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The child to kill when the limit passes; set before the timer starts.
volatile pid_t gChild = 0;
volatile sig_atomic_t gTimedOut = 0;

void measureTimeout(int)
{
    gTimedOut = 1;
    kill(gChild, SIGKILL);
}

double measureNow()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double measureSeconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::printf("usage: bench_measure LIMIT_SECONDS LOGFILE COMMAND [ARGS...]\n");
        return 2;
    }
    const double limit = std::atof(argv[1]);
    const double start = measureNow();
    const pid_t child = fork();
    if (child < 0) {
        std::printf("fork failed\n");
        return 2;
    }
    if (child == 0) {
        const int log = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (log >= 0) {
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
            close(log);
        }
        const int none = open("/dev/null", O_RDONLY);
        if (none >= 0) {
            dup2(none, STDIN_FILENO);
            close(none);
        }
        execvp(argv[3], argv + 3);
        std::printf("cannot run %s\n", argv[3]);
        _exit(127);
    }

    // The parent sleeps in wait4 until the child ends, so the wall time is
    // exact to the microsecond even for runs of a few milliseconds; a timer
    // kills the child at the limit.
    gChild = child;
    std::signal(SIGALRM, measureTimeout);
    itimerval timer{};
    timer.it_value.tv_sec = static_cast<time_t>(limit);
    timer.it_value.tv_usec = static_cast<suseconds_t>((limit - static_cast<double>(timer.it_value.tv_sec)) * 1e6);
    if (timer.it_value.tv_sec == 0 && timer.it_value.tv_usec == 0)
        timer.it_value.tv_usec = 1;
    setitimer(ITIMER_REAL, &timer, nullptr);
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0) {
    }
    const double wall = measureNow() - start;
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    const bool timedOut = gTimedOut != 0;
    const double cpu = measureSeconds(usage.ru_utime) + measureSeconds(usage.ru_stime);
    if (timedOut)
        std::printf("%.6f %.6f %ld timeout\n", wall, cpu, usage.ru_maxrss);
    else if (WIFSIGNALED(status))
        std::printf("%.6f %.6f %ld signal%d\n", wall, cpu, usage.ru_maxrss, WTERMSIG(status));
    else
        std::printf("%.6f %.6f %ld %d\n", wall, cpu, usage.ru_maxrss, WEXITSTATUS(status));
    return 0;
}
