
!  VORN is running in auto mode (automatically determined raster sync)
!  Video Mode @MODE@
!  Item File <@ITEM@>
**********************************************************************
ABORTED
**********************************************************************
