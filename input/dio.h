/*
 * dio.h: digital I/O card libraries, as start-up sees them.
 */
#ifndef INPUT_DIO_H
#define INPUT_DIO_H

/* Declares the library revision and turns its own error handling off. */
void declaredio(void);
/* Opens and closes the DriverLINX driver once, binding its library. */
void binddriverlinx(void);

#endif
