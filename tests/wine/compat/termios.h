// Under Wine the serial line is a Linux pseudo-terminal; its peer reports the
// line settings that Wine made from the device control block, in Linux's own
// terms. This is that part of Linux's <termios.h>, with Linux's values.
#pragma once

typedef unsigned int tcflag_t;
typedef unsigned int speed_t;
typedef unsigned char cc_t;

struct termios {
  tcflag_t c_iflag;
  tcflag_t c_oflag;
  tcflag_t c_cflag;
  tcflag_t c_lflag;
  cc_t c_line;
  cc_t c_cc[32];
  speed_t c_ispeed;
  speed_t c_ospeed;
};

enum : tcflag_t {
  IGNBRK = 01,
  BRKINT = 02,
  IGNPAR = 04,
  PARMRK = 010,
  INPCK = 020,
  ISTRIP = 040,
  INLCR = 0100,
  IGNCR = 0200,
  ICRNL = 0400,
  IXON = 02000,
  IXANY = 04000,
  IXOFF = 010000,
  OPOST = 01,
  CSIZE = 060,
  CS8 = 060,
  CSTOPB = 0100,
  CREAD = 0200,
  PARENB = 0400,
  CLOCAL = 04000,
  CRTSCTS = 020000000000u,
  ISIG = 01,
  ICANON = 02,
  ECHO = 010,
  IEXTEN = 0100000,
};

enum : speed_t {
  B9600 = 0000015,
  B19200 = 0000016,
  B38400 = 0000017,
  B57600 = 0010001,
  B115200 = 0010002,
  B230400 = 0010003,
};

inline speed_t cfgetispeed(const termios* t) { return t->c_ispeed; }
inline speed_t cfgetospeed(const termios* t) { return t->c_ospeed; }
