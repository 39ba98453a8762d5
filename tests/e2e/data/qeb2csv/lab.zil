
Subjects incorporated to date: 002
Data file started on machine LAB2

**********************************************************************
Subject 1, 03/02/2026 09:11:00 on LAB2, VORN 6.3.5.1, Windows 10.0.19045, refresh 16.67ms, ID z1
!  Item File <C:\exp\z.itm>
Item 1, 433.50
 433.50,+Right Shift 612.00,-Right Shift
Item 2, No Responses.
Item 3, 380.25 380.25,+a 400.00,-a 990.10,+b
12.50,0.500000,0.250000


**********************************************************************
Subject 2, 03/02/2026 09:12:00 on LAB2, VORN 6.3.5.1, Windows 10.0.19045, refresh 16.67ms, ID z2, "quoted"
Item 1, 250.00 250.00,+a

