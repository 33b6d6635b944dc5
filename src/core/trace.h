// The optimizer's progress table, printed through the host's console.
#ifndef TAVIMOR_TRACE_H
#define TAVIMOR_TRACE_H

#include "host.h"

namespace tavimor {

void print_trace_header(Host& host);
void print_start_row(Host& host, double f, double gnorm);
void print_iteration_row(Host& host, int iter, double f, double gnorm, double snorm,
                         int evaluations);

}  // namespace tavimor

#endif
