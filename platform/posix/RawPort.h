#pragma once
// Raw serial ports on termios: opening a device, 8N1 raw mode, the baud-rate table, and reads
// and writes that wait with a time limit and survive signals. The UART library and the
// framework's serial port build on it, each with its own behaviour above.

#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <string>

namespace station {

// Opens the device read-write, not as controlling terminal, closed on exec, without blocking
// (so a line whose modem lines are down does not hang the open). -1 with errno when it fails.
int OpenSerialDevice(const std::string& Path);
// Makes reads and writes on the descriptor block again; false with errno when it cannot.
bool ClearNonBlocking(int Fd);
// OpenSerialDevice, then ClearNonBlocking; -1 with errno (and nothing left open) when either fails.
int OpenRawPort(const std::string& Path);

// Claims an open terminal for this descriptor alone, as serial ports are claimed on this system:
// an advisory lock (flock), which programs that claim ports alike test, privileged ones included,
// with no gap between two opens. The lock ends with the holder's descriptor, also when its
// process is killed, so a claim is refused only while a holder lives. On a serial device (not a
// pseudo-terminal) exclusive mode (TIOCEXCL) follows, under which the kernel refuses later opens
// by unprivileged programs that know nothing of the lock; a pseudo-terminal's far side would keep
// that mode set after its holder died, refusing every later unprivileged open, so there the lock
// alone claims. False with errno when the claim fails: EBUSY when another descriptor holds the
// lock. Close the descriptor then, without ReleaseExclusive: the holder keeps its claim.
bool ClaimExclusive(int Fd);
// Ends the exclusive mode that ClaimExclusive set before the claiming descriptor is closed: the
// mode outlives a descriptor while other descriptors keep the device open. The lock ends with the
// descriptor.
void ReleaseExclusive(int Fd);

// Raw mode with 8 data bits, no parity, one stop bit, the receiver on and the modem lines
// ignored; the speed bits are kept.
void MakeRaw8N1(termios& Attributes);
// The termios speed of a baud rate (B9600 for 9600); false for a rate the table does not hold.
bool SpeedForBaud(unsigned Baud, speed_t& Speed);

// Waits up to Milliseconds (0: only looks) until the descriptor has input: > 0 when it has, 0
// when the time ran out, -1 with errno on an error (EBADF for a negative or closed descriptor).
int WaitForInput(int Fd, int Milliseconds);
// read(2) and write(2), retried when a signal interrupts them.
ssize_t ReadRetrying(int Fd, void* Buffer, std::size_t Length);
ssize_t WriteRetrying(int Fd, const void* Buffer, std::size_t Length);

}  // namespace station
