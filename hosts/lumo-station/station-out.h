/*
 * lumo-station's record on standard output: whole lines, each written and flushed through the
 * file module as it is printed (files/station_files.h), so that a run ended by a signal, with
 * its output in a file or a pipe, leaves every line it printed before the signal whole. The
 * library's own lines go the same way, so both keep their order.
 */
#ifndef STATION_OUT_H
#define STATION_OUT_H

/* Prints the formatted text, one line at a time (a text without a final line end ends its line). */
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
/* The same to standard error: failures and the usage after a bad command line. */
void PrintErr(const char* format, ...) __attribute__((format(printf, 1, 2)));
/* The first error met writing a line (an errno value), 0 while none: the run goes on and names it
 * at its end. */
int PrintError(void);

#endif
