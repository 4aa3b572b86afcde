// Runs the servo sketch on a simulated ATmega328P (simavr) and reports the servo pulses.
//
// Script mode:  sim_harness FW.elf [--run MS] [--send MS:TEXT]... [--expect SERVO:US]...
//                           [--tolerance US] [--period US]
// Bridge mode:  sim_harness FW.elf --bridge [--pty-file PATH] [--no-stdin]
//
// See README.md beside this file for the output lines.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "avr_ioport.h"
#include "avr_uart.h"
#include "sim_avr.h"
#include "sim_elf.h"

#define CPU_HZ 16000000ULL
#define CYCLES_PER_US (CPU_HZ / 1000000)
#define CYCLES_PER_MS (CPU_HZ / 1000)
// 9600 baud, 10 bits per byte: one byte every 1.0417 ms.
#define CYCLES_PER_BYTE (CPU_HZ * 10 / 9600)
#define SERVOS 4
#define FIRST_PIN 4 // Arduino pins 4..7 are PD4..PD7
#define JITTER_US 2
#define MAX_EXPECT 16
#define QUEUE_SIZE 8192

struct servo {
    int number;
    int level;
    int seen_rise;
    uint64_t rise;
    uint64_t last_fall;
    uint64_t period;
    long pulses;
    int width;
    int reported; // -1 until the first pulse
};

struct byte_out {
    uint8_t value;
    uint64_t not_before; // cycle
};

static avr_t* avr;
static struct servo servos[SERVOS];
static int bridge_mode;
static struct timespec wall_start;
static int master_fd = -1;
static volatile sig_atomic_t stop_requested;

static struct byte_out queue[QUEUE_SIZE];
static size_t queue_head, queue_len;
static uint64_t last_feed;
static int fed_any;
static avr_irq_t* uart_in;
static avr_uart_t* uart;
static int uart_full; // the UART's input FIFO is full: a byte raised now would be dropped

static long wall_ms(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - wall_start.tv_sec) * 1000L + (now.tv_nsec - wall_start.tv_nsec) / 1000000L;
}

static void die(const char* what) {
    fprintf(stderr, "sim_harness: %s\n", what);
    exit(2);
}

static void on_pin(struct avr_irq_t* irq, uint32_t value, void* param) {
    (void)irq;
    struct servo* s = param;
    const int level = value != 0;
    if (level == s->level)
        return;
    s->level = level;
    const uint64_t now = avr->cycle;
    if (level) {
        if (s->seen_rise)
            s->period = now - s->rise;
        s->rise = now;
        s->seen_rise = 1;
        return;
    }
    if (!s->seen_rise)
        return;
    s->width = (int)((now - s->rise + CYCLES_PER_US / 2) / CYCLES_PER_US);
    s->last_fall = now;
    s->pulses++;
    if (s->reported < 0 || abs(s->width - s->reported) > JITTER_US) {
        s->reported = s->width;
        const long stamp = bridge_mode ? wall_ms() : (long)(now / CYCLES_PER_MS);
        printf("PULSE %d %d %ld\n", s->number, s->width, stamp);
        // A reader that went away ends the bridge.
        if (fflush(stdout) != 0)
            stop_requested = 1;
    }
}

static void on_uart_out(struct avr_irq_t* irq, uint32_t value, void* param) {
    (void)irq;
    (void)param;
    if (master_fd >= 0) {
        const uint8_t c = (uint8_t)value;
        // Nobody may be reading the slave; dropping beats stalling the board.
        if (write(master_fd, &c, 1) < 0 && errno != EAGAIN)
            perror("sim_harness: pty write");
    }
}

// Keeps the simulation from calling usleep() when the CPU sleeps.
static void no_sleep(avr_t* a, avr_cycle_count_t how_long) {
    (void)a;
    (void)how_long;
}

static int queue_push(uint8_t value, uint64_t not_before) {
    if (queue_len == QUEUE_SIZE)
        return 0;
    queue[(queue_head + queue_len) % QUEUE_SIZE] = (struct byte_out){value, not_before};
    queue_len++;
    return 1;
}

static void on_uart_xoff(struct avr_irq_t* irq, uint32_t value, void* param) {
    (void)irq;
    (void)value;
    (void)param;
    uart_full = 1;
}

static void on_uart_xon(struct avr_irq_t* irq, uint32_t value, void* param) {
    (void)irq;
    (void)value;
    (void)param;
    uart_full = 0;
}

// simavr counts 11 bits a frame, so left alone it takes a byte every 1.14 ms at 9600 baud,
// slower than the line delivers them, and its 64-byte input FIFO overflows under a steady
// stream. A real receiver takes a byte per frame of the baud rate set in UBRR: 10 bits for 8N1.
static void true_byte_time(void) {
    const uint32_t ubrr = avr_regbit_get(avr, uart->ubrrl) | avr_regbit_get(avr, uart->ubrrh) << 8;
    const uint32_t cycles_per_bit = (avr_regbit_get(avr, uart->u2x) ? 8 : 16) * (ubrr + 1);
    const uint32_t bits =
        1 + (5 + avr_regbit_get(avr, uart->ucsz)) + (1 + avr_regbit_get(avr, uart->usbs));
    uart->cycles_per_byte = (avr_cycle_count_t)cycles_per_bit * bits;
}

// One byte per byte time, as a real 9600 baud line would deliver them.
static void feed_uart(void) {
    if (queue_len == 0 || uart_full)
        return;
    const struct byte_out* b = &queue[queue_head];
    if (avr->cycle < b->not_before || (fed_any && avr->cycle < last_feed + CYCLES_PER_BYTE))
        return;
    true_byte_time();
    avr_raise_irq(uart_in, b->value);
    last_feed = avr->cycle;
    fed_any = 1;
    queue_head = (queue_head + 1) % QUEUE_SIZE;
    queue_len--;
}

static void step(void) {
    feed_uart();
    const int state = avr_run(avr);
    if (state == cpu_Done || state == cpu_Crashed)
        die("the simulated CPU stopped");
}

// simavr's own messages go to stderr, keeping stdout for the report lines.
static void log_to_stderr(avr_t* a, const int level, const char* format, va_list ap) {
    if (level <= LOG_ERROR || (a && level <= a->log))
        vfprintf(stderr, format, ap);
}

static void load(const char* elf) {
    avr_global_logger_set(log_to_stderr);
    elf_firmware_t fw;
    memset(&fw, 0, sizeof fw);
    if (elf_read_firmware(elf, &fw) != 0)
        die("cannot read the firmware ELF");
    strcpy(fw.mmcu, "atmega328p");
    fw.frequency = CPU_HZ;
    avr = avr_make_mcu_by_name(fw.mmcu);
    if (!avr)
        die("simavr has no atmega328p");
    avr_init(avr);
    avr_load_firmware(avr, &fw);
    avr->sleep = no_sleep;

    // simavr's UART defaults sleep while the firmware polls and echo output to the console.
    uint32_t flags = 0;
    avr_ioctl(avr, AVR_IOCTL_UART_GET_FLAGS('0'), &flags);
    flags &= ~(AVR_UART_FLAG_POLL_SLEEP | AVR_UART_FLAG_STDIO);
    avr_ioctl(avr, AVR_IOCTL_UART_SET_FLAGS('0'), &flags);
    uart_in = avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_INPUT);
    avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT),
                            on_uart_out, NULL);
    avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUT_XOFF),
                            on_uart_xoff, NULL);
    avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUT_XON),
                            on_uart_xon, NULL);
    for (avr_io_t* io = avr->io_port; io && !uart; io = io->next) {
        if (!strcmp(io->kind, "uart"))
            uart = (avr_uart_t*)io;
    }
    if (!uart)
        die("simavr has no UART on this part");

    for (int i = 0; i < SERVOS; i++) {
        servos[i].number = i + 1;
        servos[i].reported = -1;
        avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ('D'), FIRST_PIN + i),
                                on_pin, &servos[i]);
    }
}

// Reads "MS:TEXT" with C escapes (\n \r \t \\ \xHH) into the send queue.
static void queue_send(const char* arg) {
    char* rest;
    const long at_ms = strtol(arg, &rest, 10);
    if (rest == arg || *rest != ':' || at_ms < 0)
        die("--send wants MS:TEXT");
    const uint64_t at = (uint64_t)at_ms * CYCLES_PER_MS;
    for (const char* p = rest + 1; *p; p++) {
        int c = (unsigned char)*p;
        if (c == '\\' && p[1]) {
            p++;
            switch (*p) {
            case 'n':
                c = '\n';
                break;
            case 'r':
                c = '\r';
                break;
            case 't':
                c = '\t';
                break;
            case 'x':
                c = (int)strtol((char[]){p[1], p[2], 0}, NULL, 16);
                p += 2;
                break;
            default:
                c = (unsigned char)*p;
                break;
            }
        }
        if (!queue_push((uint8_t)c, at))
            die("too much to send");
    }
}

struct expect {
    int servo;
    int width;
};

static int run_script(long run_ms, const struct expect* expects, int n_expect, int tolerance,
                      long period_us) {
    const uint64_t end = (uint64_t)run_ms * CYCLES_PER_MS;
    while (avr->cycle < end)
        step();

    int failures = 0;
    for (int i = 0; i < SERVOS; i++) {
        const struct servo* s = &servos[i];
        printf("FINAL %d %d %ld %ld\n", s->number, s->width, (long)(s->period / CYCLES_PER_US),
               s->pulses);
    }
    if (queue_len > 0) {
        printf("FAIL %zu bytes still unsent at the end of the run\n", queue_len);
        failures++;
    }
    for (int i = 0; i < n_expect; i++) {
        const struct servo* s = &servos[expects[i].servo - 1];
        // A servo whose pulses stopped would keep its old width; demand a recent pulse.
        if (s->pulses == 0 || avr->cycle - s->last_fall > 25 * CYCLES_PER_MS) {
            printf("FAIL servo %d is not pulsing\n", s->number);
            failures++;
        } else if (period_us > 0 &&
                   labs((long)(s->period / CYCLES_PER_US) - period_us) > tolerance) {
            printf("FAIL servo %d: frame of %ld us, expected %ld +- %d\n", s->number,
                   (long)(s->period / CYCLES_PER_US), period_us, tolerance);
            failures++;
        } else if (abs(s->width - expects[i].width) > tolerance) {
            printf("FAIL servo %d: %d us, expected %d +- %d\n", s->number, s->width,
                   expects[i].width, tolerance);
            failures++;
        }
    }
    fflush(stdout);
    return failures ? 1 : 0;
}

static void on_signal(int sig) {
    (void)sig;
    stop_requested = 1;
}

static void make_raw(int fd) {
    struct termios t;
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
}

static void publish_pty(const char* path, const char* pty_file) {
    printf("PTY %s\n", path);
    fflush(stdout);
    if (!pty_file)
        return;
    // Written aside and renamed, so a reader never sees half a path.
    char tmp[4096];
    snprintf(tmp, sizeof tmp, "%s.tmp", pty_file);
    FILE* f = fopen(tmp, "w");
    if (!f || fprintf(f, "%s\n", path) < 0 || fclose(f) != 0 || rename(tmp, pty_file) != 0)
        die("cannot write the pty file");
}

static int run_bridge(const char* pty_file, int watch_stdin) {
    int slave_fd;
    char slave_path[256];
    if (openpty(&master_fd, &slave_fd, slave_path, NULL, NULL) != 0)
        die("openpty failed");
    // Our own slave fd stays open, so a client closing the slave is no hangup for the master.
    make_raw(master_fd);
    make_raw(slave_fd);
    fcntl(master_fd, F_SETFL, fcntl(master_fd, F_GETFL) | O_NONBLOCK);

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigaction(SIGTERM, &sa, NULL);
    sigaction(SIGINT, &sa, NULL);
    signal(SIGPIPE, SIG_IGN);

    // Boot first, so nothing a client sends is lost before Serial.begin().
    int booted = 0;
    while (!booted && avr->cycle < 1000 * CYCLES_PER_MS) {
        step();
        booted = 1;
        for (int i = 0; i < SERVOS; i++)
            booted &= servos[i].pulses > 0;
    }
    if (!booted)
        die("the board did not start pulsing its servos");
    publish_pty(slave_path, pty_file);

    struct timespec lock_wall;
    clock_gettime(CLOCK_MONOTONIC, &lock_wall);
    const uint64_t lock_cycle = avr->cycle;

    while (!stop_requested) {
        // Hold simulated time to wall time, so the sketch's 1 s serial timeout is a real second.
        // Only a simulation that is not ahead runs on: a client writing often would otherwise
        // end every wait early and let the board race ahead of the clock.
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const int64_t wall_ns = (int64_t)(now.tv_sec - lock_wall.tv_sec) * 1000000000LL +
                                (now.tv_nsec - lock_wall.tv_nsec);
        const int64_t sim_ns = (int64_t)((avr->cycle - lock_cycle) * 1000 / CYCLES_PER_US);
        const int64_t ahead = sim_ns > wall_ns ? sim_ns - wall_ns : 0;
        if (ahead == 0) {
            const uint64_t chunk_end = avr->cycle + CYCLES_PER_MS;
            while (avr->cycle < chunk_end)
                step();
        }
        struct timespec wait = {(time_t)(ahead / 1000000000LL), (long)(ahead % 1000000000LL)};

        struct pollfd fds[2] = {{master_fd, queue_len < QUEUE_SIZE ? POLLIN : 0, 0},
                                {STDIN_FILENO, POLLIN, 0}};
        if (ppoll(fds, watch_stdin ? 2 : 1, &wait, NULL) < 0 && errno != EINTR)
            die("poll failed");

        if (fds[0].revents & POLLIN) {
            uint8_t buf[256];
            const size_t room = QUEUE_SIZE - queue_len;
            const ssize_t n = read(master_fd, buf, room < sizeof buf ? room : sizeof buf);
            for (ssize_t i = 0; i < n; i++)
                queue_push(buf[i], 0);
        }
        if (watch_stdin && (fds[1].revents & (POLLIN | POLLHUP))) {
            char buf[256];
            if (read(STDIN_FILENO, buf, sizeof buf) <= 0)
                break;
        }
    }
    close(slave_fd);
    close(master_fd);
    return 0;
}

static void usage(void) {
    fprintf(stderr,
            "usage: sim_harness FW.elf [--run MS] [--send MS:TEXT]... [--expect SERVO:US]...\n"
            "                          [--tolerance US] [--period US]\n"
            "       sim_harness FW.elf --bridge [--pty-file PATH] [--no-stdin]\n");
    exit(2);
}

int main(int argc, char** argv) {
    const char* elf = NULL;
    const char* pty_file = NULL;
    long run_ms = 500;
    int tolerance = 4;
    long period_us = 0;
    int watch_stdin = 1;
    struct expect expects[MAX_EXPECT];
    int n_expect = 0;
    const char* sends[64];
    int n_send = 0;

    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        const int has_value = i + 1 < argc;
        if (!strcmp(a, "--bridge")) {
            bridge_mode = 1;
        } else if (!strcmp(a, "--no-stdin")) {
            watch_stdin = 0;
        } else if (!strcmp(a, "--run") && has_value) {
            run_ms = atol(argv[++i]);
        } else if (!strcmp(a, "--tolerance") && has_value) {
            tolerance = atoi(argv[++i]);
        } else if (!strcmp(a, "--period") && has_value) {
            period_us = atol(argv[++i]);
        } else if (!strcmp(a, "--pty-file") && has_value) {
            pty_file = argv[++i];
        } else if (!strcmp(a, "--send") && has_value && n_send < 64) {
            sends[n_send++] = argv[++i];
        } else if (!strcmp(a, "--expect") && has_value && n_expect < MAX_EXPECT) {
            struct expect e;
            if (sscanf(argv[++i], "%d:%d", &e.servo, &e.width) != 2 || e.servo < 1 ||
                e.servo > SERVOS)
                usage();
            expects[n_expect++] = e;
        } else if (a[0] != '-' && !elf) {
            elf = a;
        } else {
            usage();
        }
    }
    if (!elf)
        usage();

    clock_gettime(CLOCK_MONOTONIC, &wall_start);
    load(elf);
    if (bridge_mode)
        return run_bridge(pty_file, watch_stdin);
    for (int i = 0; i < n_send; i++)
        queue_send(sends[i]);
    return run_script(run_ms, expects, n_expect, tolerance, period_us);
}
