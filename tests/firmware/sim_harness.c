// Runs the servo sketch on a simulated ATmega328P (simavr) and reports the servo pulses.
//
// Script mode:  sim_harness (FW.elf | --blank) [--bootloader HEX] [--run MS] [--send MS:TEXT]...
//                           [--expect SERVO:US]... [--tolerance US] [--period US]
// Bridge mode:  sim_harness (FW.elf | --blank) --bridge [--bootloader HEX] [--pty-file PATH]
//                           [--no-stdin] [--no-auto-reset] [--flash-out FILE] [--port-link PATH]
//
// See README.md beside this file for the options and the output lines.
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
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "avr_ioport.h"
#include "avr_uart.h"
#include "avr_watchdog.h"
#include "sim_avr.h"
#include "sim_elf.h"
#include "sim_hex.h"

#define CPU_HZ 16000000ULL
#define CYCLES_PER_US (CPU_HZ / 1000000)
#define CYCLES_PER_MS (CPU_HZ / 1000)
#define SCRIPT_BAUD 9600
#define SCRIPT_FRAME_BITS 10
#define SERVOS 4
#define FIRST_PIN 4 // Arduino pins 4..7 are PD4..PD7
#define JITTER_US 2
#define MAX_EXPECT 16
#define QUEUE_SIZE 8192
// The receiver's FIFO: two bytes wait in UDR, a third frame arriving meanwhile is lost.
#define RX_FIFO 2
// How far ahead of the line the bridge reads the pty: the rest waits in the pty, as a real
// driver's output queue waits for the line.
#define WIRE_AHEAD_MS 2
#define MCUSR_ADDR 0x54 // MCUSR, I/O 0x34
#define EXTRF_BIT 1
#define WDTCSR_ADDR 0x60
#define RX_LINE_MAX 256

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

// A byte on the line to the board; its last bit ends at `done` (cycle).
struct byte_out {
    uint8_t value;
    uint64_t done;
};

static avr_t* avr;
static struct servo servos[SERVOS];
static int bridge_mode;
static struct timespec wall_start;
static int master_fd = -1;
static volatile sig_atomic_t stop_requested;
static int resetting; // pin changes made by a reset are not pulses

static struct byte_out queue[QUEUE_SIZE];
static size_t queue_head, queue_len;
static uint64_t line_free; // cycle at which the line to the board is idle again
static uint32_t line_baud = SCRIPT_BAUD;
static avr_irq_t* uart_in;
static avr_uart_t* uart;

static uint32_t boot_address; // every reset starts here: the bootloader's start, or 0
static int has_bootloader;
static int has_application;
static int in_application; // the CPU runs the sketch, not the bootloader
static uint8_t last_wdtcsr;
static const char* flash_out;
static volatile sig_atomic_t dump_requested;

// What the UART has taken in since the last line end, for the RX report.
static char rx_line[RX_LINE_MAX * 4 + 1];
static size_t rx_len;
static long rx_lost;

static long wall_ms(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - wall_start.tv_sec) * 1000L + (now.tv_nsec - wall_start.tv_nsec) / 1000000L;
}

// Bridge lines carry wall time since start, script lines simulated time.
static long stamp_ms(void) {
    return bridge_mode ? wall_ms() : (long)(avr->cycle / CYCLES_PER_MS);
}

static void report_flush(void) {
    // A reader that went away ends the bridge.
    if (fflush(stdout) != 0)
        stop_requested = 1;
}

static void die(const char* what) {
    fprintf(stderr, "sim_harness: %s\n", what);
    exit(2);
}

static void on_pin(struct avr_irq_t* irq, uint32_t value, void* param) {
    (void)irq;
    struct servo* s = param;
    const int level = value != 0;
    if (level == s->level || resetting)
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
        printf("PULSE %d %d %ld\n", s->number, s->width, stamp_ms());
        report_flush();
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

// Puts a byte on the line: it starts when the line is idle and takes one frame.
static int line_push(uint8_t value, uint64_t not_before, uint64_t frame_cycles) {
    if (queue_len == QUEUE_SIZE)
        return 0;
    const uint64_t start = not_before > line_free ? not_before : line_free;
    line_free = start + frame_cycles;
    queue[(queue_head + queue_len) % QUEUE_SIZE] = (struct byte_out){value, line_free};
    queue_len++;
    return 1;
}

static void rx_report_line(void) {
    rx_line[rx_len] = 0;
    printf("RX %s %ld\n", rx_len ? rx_line : "-", stamp_ms());
    report_flush();
    rx_len = 0;
}

// Records a byte the receiver took, for the RX lines: one line per LF, bytes outside
// printable ASCII (and the backslash) as \xHH.
static void rx_record(uint8_t c) {
    if (!bridge_mode)
        return;
    if (c == '\n') {
        rx_report_line();
        return;
    }
    if (rx_len + 5 >= sizeof rx_line)
        rx_report_line();
    if (c > ' ' && c < 0x7f && c != '\\')
        rx_line[rx_len++] = (char)c;
    else
        rx_len += (size_t)snprintf(rx_line + rx_len, 5, "\\x%02x", c);
}

// The rate the receiver is set to, in bits per second (UBRR0, U2X0).
static uint32_t receiver_baud(void) {
    const uint32_t ubrr = avr_regbit_get(avr, uart->ubrrl) | avr_regbit_get(avr, uart->ubrrh) << 8;
    return (uint32_t)(CPU_HZ / ((avr_regbit_get(avr, uart->u2x) ? 8 : 16) * (ubrr + 1)));
}

// Bytes in simavr's input FIFO that the CPU has not read yet.
static unsigned rx_fifo_used(void) {
    return (unsigned)(uart->input.write + uart_fifo_fifo_size - uart->input.read) &
           (uart_fifo_fifo_size - 1);
}

// simavr holds each byte back one byte time after it arrives and after each UDR read, pacing
// its input by its own count of 11 bits a frame. Our line already ends the frame when the byte is
// handed over; as on the chip, the byte is then readable at once.
static void byte_ready_at_once(void) {
    uart->cycles_per_byte = 1;
}

// Hands the chip every byte whose frame has ended. As on the chip, a byte is lost when the
// receiver is off or its FIFO is full; simavr's own 64-byte flow-controlled FIFO is no line.
static void feed_uart(void) {
    while (queue_len > 0 && avr->cycle >= queue[queue_head].done) {
        const uint8_t value = queue[queue_head].value;
        queue_head = (queue_head + 1) % QUEUE_SIZE;
        queue_len--;
        if (!avr_regbit_get(avr, uart->rxen) || rx_fifo_used() >= RX_FIFO) {
            rx_lost++;
            continue;
        }
        // A receiver set to another rate samples the frame's long low start bit as a zero byte.
        const uint32_t rate = receiver_baud();
        const uint8_t seen =
            rate * 100 > line_baud * 105 || rate * 105 < line_baud * 100 ? 0 : value;
        byte_ready_at_once();
        avr_raise_irq(uart_in, seen);
        rx_record(seen);
    }
}

// Erased flash (0xFFFF) runs through to the next programmed word, as on the chip: a board with
// a blank application falls through into its bootloader.
static void skip_erased_flash(void) {
    const uint32_t flash_words = (avr->flashend + 1) / 2;
    uint32_t pc = avr->pc;
    uint32_t words = 0;
    while (words < flash_words && avr->flash[pc] == 0xff && avr->flash[pc + 1] == 0xff) {
        pc = pc + 2 > avr->flashend ? 0 : pc + 2;
        words++;
    }
    if (words == 0)
        return;
    avr->pc = pc;
    avr->cycle += words;
}

// Reports the jump from the bootloader (or the reset) into the sketch.
static void note_entry(void) {
    const int now_in_application = avr->pc < boot_address || !has_bootloader;
    if (now_in_application && !in_application && has_application) {
        // What the bootloader took is no line for the sketch.
        if (rx_len > 0)
            rx_report_line();
        printf("SKETCH %ld\n", stamp_ms());
        report_flush();
    }
    in_application = now_in_application;
}

// simavr applies a new watchdog time-out only at the next wdr; optiboot sets 16 ms after a byte
// it rejects and then waits for the reset, so the new time-out must count from the change.
static void nudge_watchdog(void) {
    const uint8_t wdtcsr = avr->data[WDTCSR_ADDR];
    if (wdtcsr == last_wdtcsr)
        return;
    last_wdtcsr = wdtcsr;
    avr_ioctl(avr, AVR_IOCTL_WATCHDOG_RESET, 0);
}

// Power-on or the auto-reset circuit: every reset starts at the bootloader (BOOTRST). A reset by
// open pulls RESET low, so EXTRF tells optiboot to wait for a programmer.
static void reset_chip(int by_open) {
    // The pins drop at reset: a pulse cut short there is no width the sketch set.
    resetting = 1;
    avr_reset(avr);
    resetting = 0;
    for (int i = 0; i < SERVOS; i++) {
        servos[i].level = 0;
        servos[i].seen_rise = 0;
    }
    avr->pc = boot_address;
    if (by_open)
        avr->data[MCUSR_ADDR] = 1 << EXTRF_BIT;
    last_wdtcsr = avr->data[WDTCSR_ADDR];
    in_application = 0;
    rx_len = 0;
    if (by_open) {
        printf("RESET %ld\n", stamp_ms());
        report_flush();
    }
}

static void step(void) {
    feed_uart();
    if (has_bootloader || !has_application)
        skip_erased_flash();
    const int state = avr_run(avr);
    if (state == cpu_Done || state == cpu_Crashed)
        die("the simulated CPU stopped");
    nudge_watchdog();
    note_entry();
}

// simavr's own messages go to stderr, keeping stdout for the report lines.
static void log_to_stderr(avr_t* a, const int level, const char* format, va_list ap) {
    if (level <= LOG_ERROR || (a && level <= a->log))
        vfprintf(stderr, format, ap);
}

// Puts an Intel HEX bootloader into flash; every reset then starts at its first address.
static void load_bootloader(const char* hex) {
    ihex_chunk_p chunks = NULL;
    const int n = read_ihex_chunks(hex, &chunks);
    if (n <= 0)
        die("cannot read the bootloader HEX");
    boot_address = avr->flashend + 1;
    for (int i = 0; i < n; i++) {
        if (chunks[i].baseaddr + chunks[i].size > avr->flashend + 1)
            die("the bootloader does not fit in flash");
        memcpy(avr->flash + chunks[i].baseaddr, chunks[i].data, chunks[i].size);
        if (chunks[i].baseaddr < boot_address)
            boot_address = chunks[i].baseaddr;
    }
    // simavr frees the chunks' data, not the array it grew them in.
    free_ihex_chunks(chunks);
    free(chunks);
    has_bootloader = 1;
}

// elf NULL: a blank application (erased flash).
static void load(const char* elf, const char* bootloader_hex) {
    avr_global_logger_set(log_to_stderr);
    elf_firmware_t fw;
    memset(&fw, 0, sizeof fw);
    if (elf && elf_read_firmware(elf, &fw) != 0)
        die("cannot read the firmware ELF");
    strcpy(fw.mmcu, "atmega328p");
    fw.frequency = CPU_HZ;
    avr = avr_make_mcu_by_name(fw.mmcu);
    if (!avr)
        die("simavr has no atmega328p");
    avr_init(avr);
    if (elf) {
        avr_load_firmware(avr, &fw);
        has_application = 1;
    } else {
        avr->frequency = CPU_HZ;
    }
    avr->sleep = no_sleep;
    if (bootloader_hex) {
        load_bootloader(bootloader_hex);
        if (elf && fw.flashbase + fw.flashsize > boot_address)
            die("the sketch overlaps the bootloader");
    }
    // Code may run anywhere in flash now, the bootloader's section included.
    avr->codeend = avr->flashend;
    avr->reset_pc = boot_address;
    reset_chip(0);

    // simavr's UART defaults sleep while the firmware polls and echo output to the console.
    uint32_t flags = 0;
    avr_ioctl(avr, AVR_IOCTL_UART_GET_FLAGS('0'), &flags);
    flags &= ~(AVR_UART_FLAG_POLL_SLEEP | AVR_UART_FLAG_STDIO);
    avr_ioctl(avr, AVR_IOCTL_UART_SET_FLAGS('0'), &flags);
    uart_in = avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_INPUT);
    avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT),
                            on_uart_out, NULL);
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

// Writes the whole flash, raw, to the --flash-out file (aside, then renamed) and says so.
static void dump_flash(void) {
    if (!flash_out)
        return;
    char tmp[4096];
    snprintf(tmp, sizeof tmp, "%s.tmp", flash_out);
    FILE* f = fopen(tmp, "wb");
    const size_t size = avr->flashend + 1;
    if (!f || fwrite(avr->flash, 1, size, f) != size || fclose(f) != 0 || rename(tmp, flash_out))
        die("cannot write the flash file");
    printf("FLASH %s\n", flash_out);
    report_flush();
}

// Reads "MS:TEXT" with C escapes (\n \r \t \\ \xHH) into the send queue.
static void queue_send(const char* arg) {
    char* rest;
    const long at_ms = strtol(arg, &rest, 10);
    if (rest == arg || *rest != ':' || at_ms < 0)
        die("--send wants MS:TEXT");
    const uint64_t at = (uint64_t)at_ms * CYCLES_PER_MS;
    const uint64_t frame = CPU_HZ * SCRIPT_FRAME_BITS / SCRIPT_BAUD;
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
        if (!line_push((uint8_t)c, at, frame))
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
    if (rx_lost > 0)
        printf("LOST %ld bytes the receiver could not take\n", rx_lost);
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

// The name clients open: a link to the pty when --port-link is given, so that a pty made anew
// after an unplug comes back under the same name.
static const char* port_link;
static char slave_path[256];

// Makes the pty pair and, with --port-link, points the link at its slave.
static void make_port(void) {
    int slave_fd;
    if (openpty(&master_fd, &slave_fd, slave_path, NULL, NULL) != 0)
        die("openpty failed");
    make_raw(master_fd);
    make_raw(slave_fd);
    // A fresh master shows no hangup until its slave has been opened and closed once; from then
    // on POLLHUP tells whether a client holds the port.
    close(slave_fd);
    fcntl(master_fd, F_SETFL, fcntl(master_fd, F_GETFL) | O_NONBLOCK);
    if (port_link) {
        char tmp[4096];
        snprintf(tmp, sizeof tmp, "%s.tmp", port_link);
        unlink(tmp);
        if (symlink(slave_path, tmp) != 0 || rename(tmp, port_link) != 0)
            die("cannot make the port link");
    }
}

// The cable pulled: the name goes first, as the system removes the device before its driver
// fails the writes still on their way; then the line hangs up and the board loses power.
// behind_ns: how far simulated time is behind the wall clock.
static void unplug_port(int64_t behind_ns) {
    if (port_link)
        unlink(port_link);
    // What the client wrote and the board had not read yet is lost with the line: told, as a
    // real driver's queue would be, with how far the simulation had fallen behind the wall
    // clock (a loaded machine, a sanitizer build), which leaves more of it unread than a real
    // 9600 baud line would.
    int unread = 0;
    if (ioctl(master_fd, FIONREAD, &unread) != 0)
        unread = 0;
    close(master_fd);
    master_fd = -1;
    printf("UNPLUGGED %ld %d %ld\n", stamp_ms(), unread, (long)(behind_ns / 1000000));
    report_flush();
}

static void publish_pty(const char* path, const char* pty_file) {
    printf("PTY %s\n", port_link ? port_link : path);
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

static void on_dump_signal(int sig) {
    (void)sig;
    dump_requested = 1;
}

static uint32_t baud_of(speed_t speed) {
    static const struct {
        speed_t code;
        uint32_t baud;
    } table[] = {{B300, 300},       {B1200, 1200},    {B2400, 2400},   {B4800, 4800},
                 {B9600, 9600},     {B19200, 19200},  {B38400, 38400}, {B57600, 57600},
                 {B115200, 115200}, {B230400, 230400}};
    for (size_t i = 0; i < sizeof table / sizeof table[0]; i++) {
        if (table[i].code == speed)
            return table[i].baud;
    }
    return 9600;
}

// Cycles one byte takes on the line, from what the client set on its side of the pty.
static uint64_t frame_cycles(void) {
    struct termios t;
    if (tcgetattr(master_fd, &t) != 0)
        return CPU_HZ * SCRIPT_FRAME_BITS / SCRIPT_BAUD;
    static const int data_bits[] = {5, 6, 7, 8};
    const int bits = 1 +
                     data_bits[(t.c_cflag & CSIZE) == CS5   ? 0
                               : (t.c_cflag & CSIZE) == CS6 ? 1
                               : (t.c_cflag & CSIZE) == CS7 ? 2
                                                            : 3] +
                     ((t.c_cflag & PARENB) ? 1 : 0) + ((t.c_cflag & CSTOPB) ? 2 : 1);
    line_baud = baud_of(cfgetospeed(&t));
    return CPU_HZ * (uint64_t)bits / line_baud;
}

// Takes from the pty only the bytes the line carries in the next WIRE_AHEAD_MS; the rest stays
// queued in the pty, where the client's driver sees it.
static int wire_room(uint64_t frame) {
    const uint64_t horizon = avr->cycle + WIRE_AHEAD_MS * CYCLES_PER_MS;
    if (line_free >= horizon)
        return 0;
    const uint64_t room = (horizon - (line_free > avr->cycle ? line_free : avr->cycle)) / frame + 1;
    return (int)(room < QUEUE_SIZE - queue_len ? room : QUEUE_SIZE - queue_len);
}

static void read_wire(uint64_t frame) {
    uint8_t buf[256];
    int room = wire_room(frame);
    if (room > (int)sizeof buf)
        room = (int)sizeof buf;
    if (room <= 0)
        return;
    const ssize_t n = read(master_fd, buf, (size_t)room);
    for (ssize_t i = 0; i < n; i++)
        line_push(buf[i], avr->cycle, frame);
}

// Acts on the lines "unplug" and "plug" on stdin; anything else is ignored. False at its end.
static int read_commands(int* unplugged, int* plugged) {
    static char line[64];
    static size_t len;
    char buf[256];
    const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0)
        return 0;
    for (ssize_t i = 0; i < n; i++) {
        if (buf[i] != '\n') {
            if (len + 1 < sizeof line)
                line[len++] = buf[i];
            continue;
        }
        line[len] = 0;
        len = 0;
        if (!strcmp(line, "unplug"))
            *unplugged = 1;
        else if (!strcmp(line, "plug"))
            *plugged = 1;
    }
    return 1;
}

static int run_bridge(const char* pty_file, int watch_stdin, int auto_reset) {
    make_port();

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigaction(SIGTERM, &sa, NULL);
    sigaction(SIGINT, &sa, NULL);
    sa.sa_handler = on_dump_signal;
    sigaction(SIGUSR1, &sa, NULL);
    signal(SIGPIPE, SIG_IGN);

    // Power-on boots straight into the sketch (no EXTRF); let it pulse every servo before the
    // port is published. A blank board has nothing to wait for.
    int booted = !has_application;
    // Older bootloaders wait for a programmer at power-on too (about a second).
    while (!booted && avr->cycle < 5000 * CYCLES_PER_MS) {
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
    uint64_t lock_cycle = avr->cycle;
    int client_holds_port = 0;

    while (!stop_requested) {
        if (master_fd < 0) {
            // Unplugged: no power, no port; only a "plug" brings the board back.
            struct pollfd in = {STDIN_FILENO, POLLIN, 0};
            const struct timespec tick = {0, 10000000L};
            if (ppoll(&in, 1, &tick, NULL) < 0 && errno != EINTR)
                die("poll failed");
            int unplugged = 0, plugged = 0;
            if ((in.revents & (POLLIN | POLLHUP)) && !read_commands(&unplugged, &plugged))
                break;
            if (plugged) {
                // Power-on: straight into the sketch; the new port is published at once.
                reset_chip(0);
                queue_head = queue_len = 0;
                line_free = 0;
                make_port();
                clock_gettime(CLOCK_MONOTONIC, &lock_wall);
                lock_cycle = avr->cycle;
                client_holds_port = 0;
                publish_pty(slave_path, pty_file);
            }
            continue;
        }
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

        const uint64_t frame = frame_cycles();
        struct pollfd fds[2] = {{master_fd, wire_room(frame) > 0 ? POLLIN : 0, 0},
                                {STDIN_FILENO, POLLIN, 0}};
        if (ppoll(fds, watch_stdin ? 2 : 1, &wait, NULL) < 0 && errno != EINTR)
            die("poll failed");

        // The hangup clears 0.5 to 2.5 ms after a client opens the slave; the open raises DTR,
        // which resets a board with an auto-reset circuit.
        const int hangup = (fds[0].revents & POLLHUP) != 0;
        if (!hangup && !client_holds_port) {
            client_holds_port = 1;
            if (auto_reset)
                reset_chip(1);
        } else if (hangup) {
            client_holds_port = 0;
        }
        if (fds[0].revents & POLLIN)
            read_wire(frame);
        if (hangup && ahead > 0) {
            // poll returns at once while nobody holds the port: wait here instead of spinning.
            struct timespec pause = {0, ahead < 1000000 ? (long)ahead : 1000000L};
            nanosleep(&pause, NULL);
        }
        if (dump_requested) {
            dump_requested = 0;
            dump_flash();
        }
        if (watch_stdin && (fds[1].revents & (POLLIN | POLLHUP))) {
            int unplugged = 0, plugged = 0;
            if (!read_commands(&unplugged, &plugged))
                break;
            if (unplugged)
                unplug_port(wall_ns > sim_ns ? wall_ns - sim_ns : 0);
        }
    }
    if (master_fd >= 0)
        close(master_fd);
    if (port_link)
        unlink(port_link);
    dump_flash();
    return 0;
}

static void usage(void) {
    fprintf(
        stderr,
        "usage: sim_harness (FW.elf | --blank) [--bootloader HEX] [--run MS] [--send MS:TEXT]...\n"
        "                   [--expect SERVO:US]... [--tolerance US] [--period US]\n"
        "       sim_harness (FW.elf | --blank) --bridge [--bootloader HEX] [--pty-file PATH]\n"
        "                   [--no-stdin] [--no-auto-reset] [--flash-out FILE] [--port-link PATH]\n");
    exit(2);
}

int main(int argc, char** argv) {
    const char* elf = NULL;
    const char* bootloader = NULL;
    const char* pty_file = NULL;
    int blank = 0;
    long run_ms = 500;
    int tolerance = 4;
    long period_us = 0;
    int watch_stdin = 1;
    int auto_reset = 1;
    struct expect expects[MAX_EXPECT];
    int n_expect = 0;
    const char* sends[64];
    int n_send = 0;

    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        const int has_value = i + 1 < argc;
        if (!strcmp(a, "--bridge")) {
            bridge_mode = 1;
        } else if (!strcmp(a, "--blank")) {
            blank = 1;
        } else if (!strcmp(a, "--no-stdin")) {
            watch_stdin = 0;
        } else if (!strcmp(a, "--no-auto-reset")) {
            auto_reset = 0;
        } else if (!strcmp(a, "--bootloader") && has_value) {
            bootloader = argv[++i];
        } else if (!strcmp(a, "--flash-out") && has_value) {
            flash_out = argv[++i];
        } else if (!strcmp(a, "--run") && has_value) {
            run_ms = atol(argv[++i]);
        } else if (!strcmp(a, "--tolerance") && has_value) {
            tolerance = atoi(argv[++i]);
        } else if (!strcmp(a, "--period") && has_value) {
            period_us = atol(argv[++i]);
        } else if (!strcmp(a, "--port-link") && has_value) {
            port_link = argv[++i];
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
    if (!elf == !blank)
        usage();

    clock_gettime(CLOCK_MONOTONIC, &wall_start);
    load(elf, bootloader);
    if (bridge_mode)
        return run_bridge(pty_file, watch_stdin, auto_reset);
    for (int i = 0; i < n_send; i++)
        queue_send(sends[i]);
    const int result = run_script(run_ms, expects, n_expect, tolerance, period_us);
    dump_flash();
    return result;
}
