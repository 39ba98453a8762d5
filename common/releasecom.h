/*
 * releasecom.h: giving back a COM interface held in a field.
 *
 * No state; the caller owns the field and guards it as it guards the
 * object.
 */
#ifndef COMMON_RELEASECOM_H
#define COMMON_RELEASECOM_H

#include <stddef.h>

/* Releases the interface in *field, if any, and leaves the field null. */
template <class T> inline void releasecom(T **field)
{
    if (*field) {
        (*field)->Release();
        *field = NULL;
    }
}

#endif
