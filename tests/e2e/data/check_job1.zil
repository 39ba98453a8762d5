
!  VORN is running in auto mode (automatically determined raster sync)
!  Video Mode @MODE@
!  Item File <@ITEM@>
!  WARNING: Explicit frame duration (% or <fd>) used in EZ or auto mode, use <msfd> instead
**********************************************************************
ABORTED
**********************************************************************
