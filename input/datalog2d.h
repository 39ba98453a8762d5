/*
 * datalog2d.h: the 2D pointer devices' data logs in the result file.
 */
#ifndef INPUT_DATALOG2D_H
#define INPUT_DATALOG2D_H

/* Writes each logging 2D device's entries of the item into job1.zil, one
   record per device, and empties the logs. */
void flushdatalog2d(void);

#endif
