
Subjects incorporated to date: 001
Data file started on machine @MACHINE@

**********************************************************************
Subject 1, 03/04/2025 05:06:07 on @MACHINE@, VORN 6.3.5.1, Windows @WINDOWS@, refresh 16.60ms
Item 1
 100.50,+a 180.25,-a 300.00,+Space
Item 2, No Responses.
Item 4, COT 1000.00, (hi), 250.00 50.00,+h 60.00,+i
Item 5
 1.00,+x 2.00,+y
**********************************************************************
THERE WERE MORE THAN 2 EVENTS, DATA LOSS WILL HAVE OCCURED
**********************************************************************
