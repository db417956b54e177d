/*
 * include/vx.h
 *    The public interface of the client library: include this one header.
 */
#ifndef VX_H
#define VX_H

#include "zyl_export.h"

#endif /* VX_H */
