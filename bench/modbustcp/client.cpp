// kelvimon-bench-modbustcp-client: the Modbus TCP client of kelvimon-bench-modbustcp, a process
// of its own so that its work is not counted as the server's. One request outstanding at a
// time, through libmodbus's client API.
//
//   kelvimon-bench-modbustcp-client PORT FUNCTION RATE SECONDS
//
// FUNCTION 3 reads one register (0A10) of units 1..32 in turn, 4 the whole block of input
// registers, mix one then the other. RATE requests a second, paced; 0 asks again as soon as
// the answer is in. Stops after SECONDS or on SIGTERM, then prints on standard output:
//   requests=N errors=E seconds=S mean_us=M worst_us=W

#include <modbus/modbus.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

volatile std::sig_atomic_t stopped = 0;

std::int64_t nowNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void sleepUntil(std::int64_t ns)
{
    const timespec t{time_t(ns / 1000000000), long(ns % 1000000000)};
    // A signal ends the sleep early: the loop looks at `stopped` next.
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s PORT 3|4|mix RATE SECONDS\n", argv[0]);
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const bool mix = std::strcmp(argv[2], "mix") == 0;
    const int function = mix ? 3 : std::atoi(argv[2]);
    const int rate = std::max(0, std::atoi(argv[3]));
    const double seconds = std::atof(argv[4]);
    if (!mix && function != 3 && function != 4) {
        std::fprintf(stderr, "kelvimon-bench-modbustcp-client: function 3, 4 or mix\n");
        return 2;
    }

    struct sigaction action
    {
    };
    action.sa_handler = [](int) { stopped = 1; };
    sigaction(SIGTERM, &action, nullptr); // no SA_RESTART: a sleep is cut short

    modbus_t *ctx = modbus_new_tcp("127.0.0.1", port);
    if (!ctx || modbus_connect(ctx) < 0) {
        std::fprintf(stderr, "kelvimon-bench-modbustcp-client: %s\n", modbus_strerror(errno));
        return 1;
    }
    modbus_set_response_timeout(ctx, 1, 0);

    constexpr int Block = 123;
    constexpr int Temperature = 0x0A10;
    std::uint16_t registers[Block];
    long requests = 0;
    long errors = 0;
    std::int64_t sumNs = 0;
    std::int64_t worstNs = 0;
    const std::int64_t start = nowNs();
    const std::int64_t end = start + std::int64_t(seconds * 1e9);
    const std::int64_t periodNs = rate > 0 ? 1000000000 / rate : 0;
    std::int64_t due = start;
    while (!stopped && nowNs() < end) {
        if (periodNs > 0) {
            sleepUntil(due);
            if (stopped) {
                break;
            }
            // A request held up is not made up for with a burst: the pace stays what it is.
            due = std::max(due + periodNs, nowNs());
        }
        const bool block = mix ? requests % 2 == 1 : function == 4;
        const std::int64_t asked = nowNs();
        int rc = 0;
        if (block) {
            rc = modbus_read_input_registers(ctx, 0, Block, registers);
        } else {
            modbus_set_slave(ctx, 1 + int(requests % 32));
            rc = modbus_read_registers(ctx, Temperature, 1, registers);
        }
        const std::int64_t took = nowNs() - asked;
        ++requests;
        sumNs += took;
        worstNs = std::max(worstNs, took);
        if (rc < 0) {
            ++errors;
            if (errno == ECONNRESET || errno == EPIPE || errno == EBADF) {
                break;
            }
        }
    }
    const double elapsed = double(nowNs() - start) / 1e9;
    modbus_close(ctx);
    modbus_free(ctx);
    std::printf("requests=%ld errors=%ld seconds=%.3f mean_us=%.1f worst_us=%.1f\n", requests,
                errors, elapsed, requests > 0 ? double(sumNs) / 1e3 / double(requests) : 0.0,
                double(worstNs) / 1e3);
    return 0;
}
