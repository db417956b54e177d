/*
 * client/trace/trace_items.h
 *    The item lists that no row can say: written by hand, called by the generated wrappers of
 *    the rows that note item:before or item:after.
 */
#ifndef CLIENT_TRACE_TRACE_ITEMS_H
#define CLIENT_TRACE_TRACE_ITEMS_H

#include <cstdint>

#endif /* CLIENT_TRACE_TRACE_ITEMS_H */
