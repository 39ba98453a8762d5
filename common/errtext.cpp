/*
 * errtext.cpp: the error tables of the platform families and their lookup.
 *
 * Owns the read-only tables (one per family) and each function's result
 * buffer.  Called from the main thread and from device threads; the buffers
 * are thread_local, so two threads calling the same function at once each
 * get their own text.  No locks, no other shared state.
 *
 * Rows whose code a platform header defines are written with ROW(), which
 * takes the header symbol itself, so name and code cannot drift apart from
 * the header.  NVAPI has no header in this build; its codes are written as
 * numbers from the SDK's status list.
 */
#include "common/errtext.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#ifndef DIRECTINPUT_VERSION
// dinput.h reads this macro to choose which interface version it declares, so it has to be set
// before that include. The #ifndef around it lets a value given by the build or an earlier header
// stand, without a redefinition clash.
#define DIRECTINPUT_VERSION 0x0800
#endif

#include <winsock2.h>
#include <windows.h>
#include <olectl.h>
#include <ddraw.h>
#include <d3d9.h>
#include <dinput.h>
#include <mmsystem.h>   /* WAVEFORMATEX, which dsound.h needs */
#include <dsound.h>
#include <vfwmsgs.h>

/* One table row.  A null description ends the table. */
struct errrow {
    // The text printed as the row's name. It is null only in the end row, which findrow never
    // hands out, so the formatters can pass it to %s untested.
    const char *name;
    // Kept as an unsigned 32-bit pattern, although HRESULTs and NVAPI statuses are signed. Masking
    // and comparing then work the same for every family: -5 is stored as 0xFFFFFFFB and matches a
    // key made by the same cast.
    uint32_t code;
    // Null here, not a particular code, is what stops findrow. A row in mid-table with a null
    // description would therefore hide all the rows behind it, which wellformed rules out at
    // compile time.
    const char *description;
};

// The # operator takes the argument as spelled, before macro expansion, while the plain use
// expands to the value. Calling ROW from another macro that received the symbol as its own
// argument would expand it first and print a number as the name. The cast is needed too: a
// negative HRESULT constant inside braces would be a narrowing conversion to uint32_t, which does
// not compile.
#define ROW(symbol, description) {#symbol, (uint32_t)(symbol), description}
/* A row whose name is not spelled as the header's symbol. */
#define NAMEDROW(name, symbol, description) {name, (uint32_t)(symbol), description}
// Must be the last row of a table. Its code 0 has no meaning for the search, because findrow tests
// the description first and so never compares it; looking up 0 cannot hit the end row.
#define ENDROW {NULL, 0, NULL}

// The masks a lookup can use. The same mask goes over the table's code and over the key, and the
// shadowedrows checks below have to be given the mask that the family's lookup function uses, or
// they prove nothing about it.
enum {
    // Used for Direct3D and NVAPI, where a code has to match in all 32 bits. D3DERR_DEVICELOST,
    // 0x88760868, is found under that value, but a bare 0x868 is not.
    WHOLECODE = 0xFFFFFFFFu,
    // Drops the severity and facility bits of an HRESULT and compares the number alone. With it
    // WSAEINTR, 10004 or 0x2714, is found both as the plain number and wrapped in an HRESULT as
    // 0x80072714. The price is that two codes differing only in their upper half become one key,
    // and the earlier row wins.
    LOW16 = 0xFFFFu
};

/* "\n", a name, " (", up to 11 characters of code, ")\n", a description,
   the terminator. */
enum { FRAMEBYTES = 1 + 2 + 11 + 2 + 1 };
// The size of the result buffers of the table lookups; syserrortext has its own. After the 17
// bytes of FRAMEBYTES, 495 remain for a row's name and description together. The static_asserts
// below compare the longest row of each table with this, so a longer description stops the build
// instead of being cut at run time.
enum { TEXTBYTES = 512 };

/* Direct3D 9: every description is empty. */
static constexpr errrow d3drows[] = {
    ROW(D3D_OK, ""),
    ROW(D3DERR_WRONGTEXTUREFORMAT, ""),
    ROW(D3DERR_UNSUPPORTEDCOLOROPERATION, ""),
    ROW(D3DERR_UNSUPPORTEDCOLORARG, ""),
    ROW(D3DERR_UNSUPPORTEDALPHAOPERATION, ""),
    ROW(D3DERR_UNSUPPORTEDALPHAARG, ""),
    ROW(D3DERR_TOOMANYOPERATIONS, ""),
    ROW(D3DERR_CONFLICTINGTEXTUREFILTER, ""),
    ROW(D3DERR_UNSUPPORTEDFACTORVALUE, ""),
    ROW(D3DERR_CONFLICTINGRENDERSTATE, ""),
    ROW(D3DERR_UNSUPPORTEDTEXTUREFILTER, ""),
    ROW(D3DERR_CONFLICTINGTEXTUREPALETTE, ""),
    ROW(D3DERR_DRIVERINTERNALERROR, ""),
    ROW(D3DERR_NOTFOUND, ""),
    ROW(D3DERR_MOREDATA, ""),
    ROW(D3DERR_DEVICELOST, ""),
    ROW(D3DERR_DEVICENOTRESET, ""),
    ROW(D3DERR_NOTAVAILABLE, ""),
    ROW(D3DERR_OUTOFVIDEOMEMORY, ""),
    ROW(D3DERR_INVALIDDEVICE, ""),
    ROW(D3DERR_INVALIDCALL, ""),
    ROW(D3DERR_DRIVERINVALIDCALL, ""),
    ENDROW
};

/* DirectDraw: the codes of the DirectDraw 2 era, up to
   DDERR_DCALREADYCREATED, with the COM codes the header reuses. */
static constexpr errrow ddrows[] = {
    ROW(DDERR_ALREADYINITIALIZED, "This object is already initialized."),
    ROW(DDERR_CANNOTATTACHSURFACE, "This surface cannot be attached to the requested surface."),
    ROW(DDERR_CANNOTDETACHSURFACE, "This surface cannot be detached from the requested surface."),
    ROW(DDERR_CURRENTLYNOTAVAIL, "Support is currently not available."),
    ROW(DDERR_EXCEPTION, "An exception was met while performing the requested operation."),
    ROW(DDERR_GENERIC, "Generic failure."),
    ROW(DDERR_HEIGHTALIGN, "The height of the rectangle is not a multiple of the required alignment."),
    ROW(DDERR_INCOMPATIBLEPRIMARY, "The primary surface requested does not match the existing primary surface."),
    ROW(DDERR_INVALIDCAPS, "One or more of the capability bits passed are incorrect."),
    ROW(DDERR_INVALIDCLIPLIST, "DirectDraw does not support the clip list provided."),
    ROW(DDERR_INVALIDMODE, "DirectDraw does not support the requested mode."),
    ROW(DDERR_INVALIDOBJECT, "DirectDraw received a pointer that is not a valid DirectDraw object."),
    ROW(DDERR_INVALIDPARAMS, "One or more of the parameters passed to the method are incorrect."),
    ROW(DDERR_INVALIDPIXELFORMAT, "The pixel format given is not valid."),
    ROW(DDERR_INVALIDRECT, "The rectangle given is not valid."),
    ROW(DDERR_LOCKEDSURFACES, "One or more surfaces are locked, which prevents the operation."),
    ROW(DDERR_NO3D, "No 3D hardware or emulation is present."),
    ROW(DDERR_NOALPHAHW, "No alpha acceleration hardware is present or available."),
    ROW(DDERR_NOCLIPLIST, "No clip list is available."),
    ROW(DDERR_NOCOLORCONVHW, "No colour conversion hardware is present or available."),
    ROW(DDERR_NOCOOPERATIVELEVELSET, "A create method was called before SetCooperativeLevel."),
    ROW(DDERR_NOCOLORKEY, "The surface has no colour key."),
    ROW(DDERR_NOCOLORKEYHW, "There is no hardware support for the destination colour key."),
    ROW(DDERR_NODIRECTDRAWSUPPORT, "The display driver does not support DirectDraw."),
    ROW(DDERR_NOEXCLUSIVEMODE, "The operation needs exclusive mode, which the application does not hold."),
    ROW(DDERR_NOFLIPHW, "Flipping visible surfaces is not supported."),
    ROW(DDERR_NOGDI, "No GDI is present."),
    ROW(DDERR_NOMIRRORHW, "No mirroring hardware is present or available."),
    ROW(DDERR_NOTFOUND, "The requested item was not found."),
    ROW(DDERR_NOOVERLAYHW, "No overlay hardware is present or available."),
    ROW(DDERR_NORASTEROPHW, "No raster operation hardware is present or available."),
    ROW(DDERR_NOROTATIONHW, "No rotation hardware is present or available."),
    ROW(DDERR_NOSTRETCHHW, "There is no hardware support for stretching."),
    ROW(DDERR_NOT4BITCOLOR, "The operation needs a 4-bit colour palette surface."),
    ROW(DDERR_NOT4BITCOLORINDEX, "The operation needs a 4-bit colour index palette surface."),
    ROW(DDERR_NOT8BITCOLOR, "The operation needs an 8-bit colour palette surface."),
    ROW(DDERR_NOTEXTUREHW, "No texture mapping hardware is present or available."),
    ROW(DDERR_NOVSYNCHW, "There is no hardware support for operations synchronized to the vertical blank."),
    ROW(DDERR_NOZBUFFERHW, "There is no hardware support for z-buffers."),
    ROW(DDERR_NOZOVERLAYHW, "The hardware cannot layer overlay surfaces by their z-order."),
    ROW(DDERR_OUTOFCAPS, "The hardware the operation needs has already been allocated."),
    ROW(DDERR_OUTOFMEMORY, "There is not enough memory for the operation."),
    ROW(DDERR_OUTOFVIDEOMEMORY, "There is not enough display memory for the operation."),
    ROW(DDERR_OVERLAYCANTCLIP, "The hardware does not support clipped overlays."),
    ROW(DDERR_OVERLAYCOLORKEYONLYONEACTIVE, "Only one colour key can be active on an overlay at a time."),
    ROW(DDERR_PALETTEBUSY, "The palette is locked by another thread."),
    ROW(DDERR_COLORKEYNOTSET, "No source colour key has been set for the operation."),
    ROW(DDERR_SURFACEALREADYATTACHED, "The surface is already attached to the surface it is being attached to."),
    ROW(DDERR_SURFACEALREADYDEPENDENT, "The surface already depends on the surface it is being made dependent on."),
    ROW(DDERR_SURFACEBUSY, "The surface is locked by another thread."),
    ROW(DDERR_CANTLOCKSURFACE, "No driver can supply a pointer to the surface, so it cannot be locked."),
    ROW(DDERR_SURFACEISOBSCURED, "The surface is obscured, so access to it is refused."),
    ROW(DDERR_SURFACELOST, "The surface memory is gone; the surface must be restored before it is used again."),
    ROW(DDERR_SURFACENOTATTACHED, "The requested surface is not attached."),
    ROW(DDERR_TOOBIGHEIGHT, "The height requested is too large."),
    ROW(DDERR_TOOBIGSIZE, "The size requested is too large, though width and height may each be valid."),
    ROW(DDERR_TOOBIGWIDTH, "The width requested is too large."),
    ROW(DDERR_UNSUPPORTED, "The operation is not supported."),
    ROW(DDERR_UNSUPPORTEDFORMAT, "DirectDraw does not support the requested pixel format."),
    ROW(DDERR_UNSUPPORTEDMASK, "DirectDraw does not support the bit mask of the requested pixel format."),
    ROW(DDERR_VERTICALBLANKINPROGRESS, "A vertical blank is in progress."),
    ROW(DDERR_WASSTILLDRAWING, "An earlier blit to or from this surface has not finished."),
    ROW(DDERR_XALIGN, "The rectangle is not aligned horizontally on the required boundary."),
    ROW(DDERR_INVALIDDIRECTDRAWGUID, "The GUID passed to DirectDrawCreate is not a valid DirectDraw driver."),
    ROW(DDERR_DIRECTDRAWALREADYCREATED, "This process has already created a DirectDraw object for this driver."),
    ROW(DDERR_NODIRECTDRAWHW, "The driver supports no hardware, so a hardware-only DirectDraw object cannot be made."),
    ROW(DDERR_PRIMARYSURFACEALREADYEXISTS, "This process has already created a primary surface."),
    ROW(DDERR_NOEMULATION, "Software emulation is not available."),
    ROW(DDERR_REGIONTOOSMALL, "The region passed to GetClipList is too small."),
    ROW(DDERR_CLIPPERISUSINGHWND, "The clipper already watches a window, so no clip list can be set."),
    ROW(DDERR_NOCLIPPERATTACHED, "No clipper is attached to the surface."),
    ROW(DDERR_NOHWND, "No window handle is set for the clipper or the cooperative level."),
    ROW(DDERR_HWNDSUBCLASSED, "Another process has subclassed the window, so DirectDraw cannot restore its state."),
    ROW(DDERR_HWNDALREADYSET, "The cooperative level window cannot change while surfaces or palettes exist."),
    ROW(DDERR_NOPALETTEATTACHED, "No palette is attached to the surface."),
    ROW(DDERR_NOPALETTEHW, "There is no hardware support for 16- or 256-colour palettes."),
    ROW(DDERR_BLTFASTCANTCLIP, "BltFast cannot be used while a clipper is attached to the source surface."),
    ROW(DDERR_NOBLTHW, "No blitter hardware is present."),
    ROW(DDERR_NODDROPSHW, "No raster operation hardware is available to DirectDraw."),
    ROW(DDERR_OVERLAYNOTVISIBLE, "The overlay is hidden, so it has no position."),
    ROW(DDERR_NOOVERLAYDEST, "The overlay has not yet been given a destination."),
    ROW(DDERR_INVALIDPOSITION, "The overlay's position on the destination is no longer valid."),
    ROW(DDERR_NOTAOVERLAYSURFACE, "An overlay method was called on a surface that is not an overlay."),
    ROW(DDERR_EXCLUSIVEMODEALREADYSET, "Another process already holds exclusive mode."),
    ROW(DDERR_NOTFLIPPABLE, "The surface is not part of a flipping chain."),
    ROW(DDERR_CANTDUPLICATE, "Primary surfaces, 3D surfaces and the surfaces made with them cannot be duplicated."),
    ROW(DDERR_NOTLOCKED, "The surface is not locked, or was locked by another thread, and cannot be unlocked."),
    ROW(DDERR_CANTCREATEDC, "Windows cannot create any more device contexts."),
    ROW(DDERR_NODC, "No device context has been created for this surface."),
    ROW(DDERR_WRONGMODE, "The surface was made in another display mode and cannot be restored."),
    ROW(DDERR_IMPLICITLYCREATED, "The surface was made implicitly and cannot be restored on its own."),
    ROW(DDERR_NOTPALETTIZED, "The surface is not a palette-based surface."),
    ROW(DDERR_UNSUPPORTEDMODE, "The display is in a mode that is not supported."),
    ROW(DDERR_NOMIPMAPHW, "No mipmap texture mapping hardware is present or available."),
    ROW(DDERR_INVALIDSURFACETYPE, "The surface is of the wrong type for the operation."),
    ROW(DDERR_NOOPTIMIZEHW, "The device does not support optimized surfaces."),
    ROW(DDERR_NOTLOADED, "The optimized surface has not yet been given memory."),
    ROW(DDERR_NOFOCUSWINDOW, "An exclusive mode device was created without a focus window."),
    ROW(DDERR_DCALREADYCREATED, "A device context has already been handed out for this surface; only one may be."),
    ROW(DDERR_NOTINITIALIZED, "A method was called before the object was initialized."),
    ENDROW
};

/* DirectInput 8.  Codes the header defines alike share one row: S_FALSE
   (DI_NOTATTACHED, DI_BUFFEROVERFLOW, DI_PROPNOEFFECT) and E_ACCESSDENIED
   under DIERR_HANDLEEXISTS (with DIERR_READONLY); DIERR_OTHERAPPHASPRIO,
   also E_ACCESSDENIED, comes first and is the one found. */
static constexpr errrow dirows[] = {
    ROW(DI_NOTATTACHED, "The device exists but is not attached."
                        " OR The device's buffer overflowed and some input was lost."
                        " OR Changing the device's properties had no effect."),
    ROW(DI_POLLEDDEVICE, "The device is polled: it gives buffered data and events only when it is polled."),
    ROW(DIERR_OLDDIRECTINPUTVERSION, "The application needs a newer version of DirectInput."),
    ROW(DIERR_BETADIRECTINPUTVERSION, "The application was written for a prerelease version of DirectInput that is no longer supported."),
    ROW(DIERR_BADDRIVERVER, "The driver's version is incompatible, or its components are mismatched or incomplete."),
    ROW(DIERR_DEVICENOTREG, "The device, instance or effect is not registered with DirectInput."),
    ROW(DIERR_OBJECTNOTFOUND, "The requested object does not exist."),
    ROW(DIERR_INVALIDPARAM, "A parameter is not valid, or the object is not in a state that allows the call."),
    ROW(DIERR_NOINTERFACE, "The object does not support the requested interface."),
    ROW(DIERR_GENERIC, "An undetermined error occurred inside DirectInput."),
    ROW(DIERR_OUTOFMEMORY, "DirectInput could not allocate enough memory for the request."),
    ROW(DIERR_UNSUPPORTED, "The function is not supported at this time."),
    ROW(DIERR_NOTINITIALIZED, "The object has not been initialized."),
    ROW(DIERR_ALREADYINITIALIZED, "The object is already initialized."),
    ROW(DIERR_NOAGGREGATION, "The object does not support aggregation."),
    ROW(DIERR_OTHERAPPHASPRIO, "Another application has a higher priority level, so this call cannot succeed."),
    ROW(DIERR_INPUTLOST, "Access to the device has been lost; it must be acquired again."),
    ROW(DIERR_ACQUIRED, "The operation cannot be done while the device is acquired."),
    ROW(DIERR_NOTACQUIRED, "The operation cannot be done unless the device is acquired."),
    ROW(DIERR_HANDLEEXISTS, "The device already has an event notification handle."
                            " OR The property cannot be changed."),
    ROW(E_PENDING, "The data is not yet available."),
    ENDROW
};

/* DirectSound. */
static constexpr errrow dsrows[] = {
    ROW(DSERR_ALLOCATED, "The resources (such as a priority level) are already in use by another caller."),
    ROW(DSERR_CONTROLUNAVAIL, "The control (volume, pan and so on) requested is not available."),
    ROW(DSERR_INVALIDPARAM, "A parameter passed to the function is not valid."),
    ROW(DSERR_INVALIDCALL, "The call is not valid in the object's current state."),
    ROW(DSERR_GENERIC, "An undetermined error occurred inside DirectSound."),
    ROW(DSERR_PRIOLEVELNEEDED, "The caller lacks the priority level the function needs."),
    ROW(DSERR_OUTOFMEMORY, "Not enough free memory is available for the operation."),
    ROW(DSERR_BADFORMAT, "The wave format is not supported."),
    ROW(DSERR_UNSUPPORTED, "The function is not supported at this time."),
    ROW(DSERR_NODRIVER, "No sound driver is available."),
    ROW(DSERR_ALREADYINITIALIZED, "The object is already initialized."),
    ROW(DSERR_NOAGGREGATION, "The object does not support aggregation."),
    ROW(DSERR_BUFFERLOST, "The buffer memory has been lost and must be restored."),
    ROW(DSERR_OTHERAPPHASPRIO, "Another application has a higher priority level, so this call cannot succeed."),
    ROW(DSERR_UNINITIALIZED, "The object has not been initialized."),
    ENDROW
};

/* DirectShow: the VFW codes from VFW_S_NO_MORE_ITEMS up to
   VFW_E_DDRAW_VERSION_NOT_SUITABLE in code order (the error before the
   success code where both share a number), then the ActiveX control codes
   with empty descriptions. */
static constexpr errrow dshowrows[] = {
    ROW(VFW_S_NO_MORE_ITEMS, "The end of the list has been reached."),
    ROW(VFW_E_INVALIDMEDIATYPE, "An invalid media type was given."),
    ROW(VFW_E_INVALIDSUBTYPE, "An invalid media subtype was given."),
    ROW(VFW_E_NEED_OWNER, "This object can only be created as an aggregated object."),
    ROW(VFW_E_ENUM_OUT_OF_SYNC, "The enumerator has become invalid."),
    ROW(VFW_E_ALREADY_CONNECTED, "At least one of the pins involved is already connected."),
    ROW(VFW_E_FILTER_ACTIVE, "The operation cannot be done because the filter is active."),
    ROW(VFW_E_NO_TYPES, "One of the pins supports no media types."),
    ROW(VFW_E_NO_ACCEPTABLE_TYPES, "The pins have no media type in common."),
    ROW(VFW_E_INVALID_DIRECTION, "Two pins of the same direction cannot be connected."),
    ROW(VFW_E_NOT_CONNECTED, "The operation cannot be done because the pins are not connected."),
    ROW(VFW_E_NO_ALLOCATOR, "No sample buffer allocator is available."),
    ROW(VFW_E_RUNTIME_ERROR, "A run-time error occurred."),
    ROW(VFW_E_BUFFER_NOTSET, "No buffer space has been set."),
    ROW(VFW_E_BUFFER_OVERFLOW, "The buffer is not big enough."),
    ROW(VFW_E_BADALIGN, "An invalid alignment was given."),
    ROW(VFW_E_ALREADY_COMMITTED, "Allocated memory cannot change while the filter is active."),
    ROW(VFW_E_BUFFERS_OUTSTANDING, "One or more buffers are still in use."),
    ROW(VFW_E_NOT_COMMITTED, "A sample cannot be allocated while the allocator is not active."),
    ROW(VFW_E_SIZENOTSET, "Memory cannot be allocated because no size has been set."),
    ROW(VFW_E_NO_CLOCK, "No lock for synchronization is possible because no clock has been set."),
    ROW(VFW_E_NO_SINK, "Quality messages cannot be sent because no quality sink has been set."),
    ROW(VFW_E_NO_INTERFACE, "A required interface has not been implemented."),
    ROW(VFW_E_NOT_FOUND, "An object or name was not found."),
    ROW(VFW_E_CANNOT_CONNECT, "No combination of intermediate filters could be found to make the connection."),
    ROW(VFW_E_CANNOT_RENDER, "No combination of filters could be found to render the stream."),
    ROW(VFW_E_CHANGING_FORMAT, "The format could not be changed dynamically."),
    ROW(VFW_E_NO_COLOR_KEY_SET, "No colour key has been set."),
    ROW(VFW_E_NOT_OVERLAY_CONNECTION, "The pin connection does not use the IOverlay transport."),
    ROW(VFW_E_NOT_SAMPLE_CONNECTION, "The pin connection does not use the IMemInputPin transport."),
    ROW(VFW_E_PALETTE_SET, "Setting a colour key would conflict with the palette already set."),
    ROW(VFW_E_COLOR_KEY_SET, "Setting a palette would conflict with the colour key already set."),
    ROW(VFW_E_NO_COLOR_KEY_FOUND, "No matching colour key is available."),
    ROW(VFW_E_NO_PALETTE_AVAILABLE, "No palette is available."),
    ROW(VFW_E_NO_DISPLAY_PALETTE, "The display does not use a palette."),
    ROW(VFW_E_TOO_MANY_COLORS, "Too many colours for the current display settings."),
    ROW(VFW_E_STATE_CHANGED, "The state changed while waiting to process the sample."),
    ROW(VFW_E_NOT_STOPPED, "The operation cannot be done because the filter is not stopped."),
    ROW(VFW_E_NOT_PAUSED, "The operation cannot be done because the filter is not paused."),
    ROW(VFW_E_NOT_RUNNING, "The operation cannot be done because the filter is not running."),
    ROW(VFW_E_WRONG_STATE, "The operation cannot be done because the filter is in the wrong state."),
    ROW(VFW_E_START_TIME_AFTER_END, "The sample's start time is after its end time."),
    ROW(VFW_E_INVALID_RECT, "The rectangle given is not valid."),
    ROW(VFW_E_TYPE_NOT_ACCEPTED, "This pin cannot use the media type given."),
    ROW(VFW_E_SAMPLE_REJECTED, "This sample cannot be rendered."),
    ROW(VFW_E_SAMPLE_REJECTED_EOS, "This sample cannot be rendered because the end of the stream has been reached."),
    ROW(VFW_E_DUPLICATE_NAME, "Adding a filter with a duplicate name failed."),
    ROW(VFW_S_DUPLICATE_NAME, "A filter with a duplicate name was added under a changed name."),
    ROW(VFW_E_TIMEOUT, "A time-out has expired."),
    ROW(VFW_E_INVALID_FILE_FORMAT, "The file format is not valid."),
    ROW(VFW_E_ENUM_OUT_OF_RANGE, "The list has already been exhausted."),
    ROW(VFW_E_CIRCULAR_GRAPH, "The filter graph is circular."),
    ROW(VFW_E_NOT_ALLOWED_TO_SAVE, "Updates are not allowed in this state."),
    ROW(VFW_E_TIME_ALREADY_PASSED, "A command was queued for a time in the past."),
    ROW(VFW_E_ALREADY_CANCELLED, "The queued command has already been cancelled."),
    ROW(VFW_E_CORRUPT_GRAPH_FILE, "The file cannot be rendered because it is corrupt."),
    ROW(VFW_E_ADVISE_ALREADY_SET, "An overlay advise link already exists."),
    ROW(VFW_S_STATE_INTERMEDIATE, "The state transition has not finished."),
    ROW(VFW_E_NO_MODEX_AVAILABLE, "No full-screen modes are available."),
    ROW(VFW_E_NO_ADVISE_SET, "This advise cannot be cancelled because it was never set."),
    ROW(VFW_E_NO_FULLSCREEN, "No full-screen mode is available."),
    ROW(VFW_E_IN_FULLSCREEN_MODE, "IVideoWindow methods cannot be called in full-screen mode."),
    ROW(VFW_E_UNKNOWN_FILE_TYPE, "The media type of this file is not recognized."),
    ROW(VFW_E_CANNOT_LOAD_SOURCE_FILTER, "The source filter for this file could not be loaded."),
    ROW(VFW_S_PARTIAL_RENDER, "Some of the streams in this file are in a format that is not supported."),
    ROW(VFW_E_FILE_TOO_SHORT, "The file seems to be incomplete."),
    ROW(VFW_E_INVALID_FILE_VERSION, "The file's version number is not valid."),
    ROW(VFW_S_SOME_DATA_IGNORED, "The file held some property settings that were not used."),
    ROW(VFW_S_CONNECTIONS_DEFERRED, "Some connections failed and have been deferred."),
    ROW(VFW_E_INVALID_CLSID, "The file is corrupt: it holds an invalid class identifier."),
    ROW(VFW_E_INVALID_MEDIA_TYPE, "The file is corrupt: it holds an invalid media type."),
    ROW(VFW_E_SAMPLE_TIME_NOT_SET, "No time stamp has been set for this sample."),
    ROW(VFW_S_RESOURCE_NOT_NEEDED, "The resource given is no longer needed."),
    ROW(VFW_E_MEDIA_TIME_NOT_SET, "No media time stamp has been set for this sample."),
    ROW(VFW_E_NO_TIME_FORMAT_SET, "No media time format has been selected."),
    ROW(VFW_E_MONO_AUDIO_HW, "The balance cannot change because the audio device is mono only."),
    ROW(VFW_S_MEDIA_TYPE_IGNORED, "The connection was made with a negotiated media type instead of the one in the saved graph."),
    ROW(VFW_E_NO_DECOMPRESSOR, "The video stream cannot be played: no suitable decompressor was found."),
    ROW(VFW_E_NO_AUDIO_HARDWARE, "The audio stream cannot be played: no audio hardware is available or it does not respond."),
    ROW(VFW_S_VIDEO_NOT_RENDERED, "The video stream cannot be played: no suitable decompressor was found."),
    ROW(VFW_S_AUDIO_NOT_RENDERED, "The audio stream cannot be played: no audio hardware is available."),
    ROW(VFW_E_RPZA, "The video stream cannot be played: the RPZA format is not supported."),
    ROW(VFW_S_RPZA, "The video stream cannot be played: the RPZA format is not supported."),
    ROW(VFW_E_PROCESSOR_NOT_SUITABLE, "MPEG movies cannot be played on this processor."),
    ROW(VFW_E_UNSUPPORTED_AUDIO, "The audio stream cannot be played: its format is not supported."),
    ROW(VFW_E_UNSUPPORTED_VIDEO, "The video stream cannot be played: its format is not supported."),
    ROW(VFW_E_MPEG_NOT_CONSTRAINED, "The video stream falls outside the constrained MPEG standard and cannot be played."),
    ROW(VFW_E_NOT_IN_GRAPH, "The function cannot be done on an object that is not in the filter graph."),
    ROW(VFW_S_ESTIMATED, "The value returned had to be estimated; its accuracy is not guaranteed."),
    ROW(VFW_E_NO_TIME_FORMAT, "No time information can be got or set on an object whose time format is TIME_FORMAT_NONE."),
    ROW(VFW_E_READ_ONLY, "The stream is read-only and the filter alters the data, so they cannot connect."),
    ROW(VFW_S_RESERVED, "This success code is reserved for internal use."),
    ROW(VFW_E_BUFFER_UNDERFLOW, "The buffer is not full enough."),
    ROW(VFW_E_UNSUPPORTED_STREAM, "The file cannot be played: its format is not supported."),
    ROW(VFW_E_NO_TRANSPORT, "The pins cannot connect because they support no common transport."),
    ROW(VFW_S_STREAM_OFF, "The stream has been turned off."),
    ROW(VFW_S_CANT_CUE, "The graph cannot be cued because data is missing or corrupt."),
    ROW(VFW_E_BAD_VIDEOCD, "The device cannot read the Video CD correctly, or its data is corrupt."),
    ROW(VFW_S_NO_STOP_TIME, "The sample's stop time was not set."),
    ROW(VFW_E_OUT_OF_VIDEO_MEMORY, "Not enough video memory at this display resolution and colour depth; a lower resolution may help."),
    ROW(VFW_E_VP_NEGOTIATION_FAILED, "The video port connection negotiation failed."),
    ROW(VFW_E_DDRAW_CAPS_NOT_SUITABLE, "DirectDraw is not installed or the video card's capabilities are not suitable."),
    ROW(VFW_E_NO_VP_HARDWARE, "No video port hardware is available, or it does not respond."),
    ROW(VFW_E_NO_CAPTURE_HARDWARE, "No capture hardware is available, or it does not respond."),
    ROW(VFW_E_DVD_OPERATION_INHIBITED, "The DVD content forbids this user operation at this time."),
    ROW(VFW_E_DVD_INVALIDDOMAIN, "The operation is not allowed in the current DVD domain."),
    ROW(VFW_E_DVD_NO_BUTTON, "The requested DVD button is not available."),
    ROW(VFW_E_DVD_GRAPHNOTREADY, "The DVD playback graph has not been built yet."),
    ROW(VFW_E_DVD_RENDERFAIL, "Building the DVD playback graph failed."),
    ROW(VFW_E_DVD_DECNOTENOUGH, "The DVD playback graph could not be built for lack of decoders."),
    ROW(VFW_E_DDRAW_VERSION_NOT_SUITABLE, "The DirectDraw version is not suitable; DirectX 5 or later is needed."),
    ROW(CTL_E_ILLEGALFUNCTIONCALL, ""),
    ROW(CTL_E_OVERFLOW, ""),
    ROW(CTL_E_OUTOFMEMORY, ""),
    ROW(CTL_E_DIVISIONBYZERO, ""),
    ROW(CTL_E_OUTOFSTRINGSPACE, ""),
    ROW(CTL_E_OUTOFSTACKSPACE, ""),
    ROW(CTL_E_BADFILENAMEORNUMBER, ""),
    ROW(CTL_E_FILENOTFOUND, ""),
    ROW(CTL_E_BADFILEMODE, ""),
    ROW(CTL_E_FILEALREADYOPEN, ""),
    ROW(CTL_E_DEVICEIOERROR, ""),
    ROW(CTL_E_FILEALREADYEXISTS, ""),
    ROW(CTL_E_BADRECORDLENGTH, ""),
    ROW(CTL_E_DISKFULL, ""),
    ROW(CTL_E_BADRECORDNUMBER, ""),
    ROW(CTL_E_BADFILENAME, ""),
    ROW(CTL_E_TOOMANYFILES, ""),
    ROW(CTL_E_DEVICEUNAVAILABLE, ""),
    ROW(CTL_E_PERMISSIONDENIED, ""),
    ROW(CTL_E_DISKNOTREADY, ""),
    ROW(CTL_E_PATHFILEACCESSERROR, ""),
    ROW(CTL_E_PATHNOTFOUND, ""),
    ROW(CTL_E_INVALIDPATTERNSTRING, ""),
    ROW(CTL_E_INVALIDUSEOFNULL, ""),
    ROW(CTL_E_INVALIDFILEFORMAT, ""),
    ROW(CTL_E_INVALIDPROPERTYVALUE, ""),
    ROW(CTL_E_INVALIDPROPERTYARRAYINDEX, ""),
    ROW(CTL_E_SETNOTSUPPORTEDATRUNTIME, ""),
    ROW(CTL_E_SETNOTSUPPORTED, ""),
    ROW(CTL_E_NEEDPROPERTYARRAYINDEX, ""),
    ROW(CTL_E_SETNOTPERMITTED, ""),
    ROW(CTL_E_GETNOTSUPPORTEDATRUNTIME, ""),
    ROW(CTL_E_GETNOTSUPPORTED, ""),
    ROW(CTL_E_PROPERTYNOTFOUND, ""),
    ROW(CTL_E_INVALIDCLIPBOARDFORMAT, ""),
    ROW(CTL_E_INVALIDPICTURE, ""),
    ROW(CTL_E_PRINTERERROR, ""),
    ROW(CTL_E_CANTSAVEFILETOTEMP, ""),
    ROW(CTL_E_SEARCHTEXTNOTFOUND, ""),
    ROW(CTL_E_REPLACEMENTSTOOLONG, ""),
    ENDROW
};

/* NVAPI status values, by name and number from the SDK's list (no header
   in this build to take them from). */
#define NVROW(symbol, value, description) {#symbol, (uint32_t)(int32_t)(value), description}

// The cast in NVROW turns -1 into 0xFFFFFFFF, and nvapierror casts its argument the same way. The
// rows need not be in numeric order (-14 stands before -12), since the search is linear and no two
// codes are alike. Numbers in the gap between -15 and -100 have no row and come out in the unknown
// form.
static constexpr errrow nvapirows[] = {
    NVROW(NVAPI_OK, 0, "Success; the request is complete."),
    NVROW(NVAPI_ERROR, -1, "Generic error"),
    NVROW(NVAPI_LIBRARY_NOT_FOUND, -2, "The NVAPI support library cannot be loaded."),
    NVROW(NVAPI_NO_IMPLEMENTATION, -3, "Not implemented in the installed driver."),
    NVROW(NVAPI_API_NOT_INITIALIZED, -4, "NvAPI_Initialize has not been called successfully."),
    NVROW(NVAPI_INVALID_ARGUMENT, -5, "An argument is not valid or is null."),
    NVROW(NVAPI_NVIDIA_DEVICE_NOT_FOUND, -6, "No NVIDIA display driver, or no NVIDIA GPU driving a display, was found."),
    NVROW(NVAPI_END_ENUMERATION, -7, "No more items to enumerate."),
    NVROW(NVAPI_INVALID_HANDLE, -8, "The handle is not valid."),
    NVROW(NVAPI_INCOMPATIBLE_STRUCT_VERSION, -9, "The version of an argument's structure is not supported."),
    NVROW(NVAPI_HANDLE_INVALIDATED, -10, "The handle is no longer valid, probably after a GPU or display reconfiguration."),
    NVROW(NVAPI_OPENGL_CONTEXT_NOT_CURRENT, -11, "No NVIDIA OpenGL context is current, but one is needed."),
    NVROW(NVAPI_INVALID_POINTER, -14, "A pointer argument is not valid, usually null."),
    NVROW(NVAPI_NO_GL_EXPERT, -12, "The driver does not support OpenGL Expert."),
    NVROW(NVAPI_INSTRUMENTATION_DISABLED, -13, "OpenGL Expert is supported but driver instrumentation is disabled."),
    NVROW(NVAPI_NO_GL_NSIGHT, -15, "OpenGL does not support Nsight."),
    NVROW(NVAPI_EXPECTED_LOGICAL_GPU_HANDLE, -100, "A logical GPU handle was expected for one or more arguments."),
    NVROW(NVAPI_EXPECTED_PHYSICAL_GPU_HANDLE, -101, "A physical GPU handle was expected for one or more arguments."),
    NVROW(NVAPI_EXPECTED_DISPLAY_HANDLE, -102, "An NV display handle was expected for one or more arguments."),
    NVROW(NVAPI_INVALID_COMBINATION, -103, "The combination of arguments is not valid."),
    NVROW(NVAPI_NOT_SUPPORTED, -104, "The requested feature is not supported by the chosen GPU."),
    NVROW(NVAPI_PORTID_NOT_FOUND, -105, "No port ID was found for the I2C transaction."),
    NVROW(NVAPI_EXPECTED_UNATTACHED_DISPLAY_HANDLE, -106, "An unattached display handle was expected."),
    NVROW(NVAPI_INVALID_PERF_LEVEL, -107, "The performance level is not valid."),
    NVROW(NVAPI_DEVICE_BUSY, -108, "The device is busy; the request was not carried out."),
    NVROW(NVAPI_NV_PERSIST_FILE_NOT_FOUND, -109, "The NV persist file was not found."),
    NVROW(NVAPI_PERSIST_DATA_NOT_FOUND, -110, "The NV persist data was not found."),
    NVROW(NVAPI_EXPECTED_TV_DISPLAY, -111, "A TV output display was expected."),
    NVROW(NVAPI_EXPECTED_TV_DISPLAY_ON_DCONNECTOR, -112, "A TV output on the D connector was expected."),
    NVROW(NVAPI_NO_ACTIVE_SLI_TOPOLOGY, -113, "The SLI video bridge is not present."),
    NVROW(NVAPI_SLI_RENDERING_MODE_NOTALLOWED, -114, "The rendering mode is not allowed in SLI."),
    NVROW(NVAPI_EXPECTED_DIGITAL_FLAT_PANEL, -115, "A digital flat panel was expected."),
    NVROW(NVAPI_ARGUMENT_EXCEED_MAX_SIZE, -116, "An argument exceeds its expected size."),
    NVROW(NVAPI_DEVICE_SWITCHING_NOT_ALLOWED, -117, "Switching device outputs is not allowed while an inhibit key is set."),
    NVROW(NVAPI_TESTING_CLOCKS_NOT_SUPPORTED, -118, "Testing clocks is not supported."),
    NVROW(NVAPI_UNKNOWN_UNDERSCAN_CONFIG, -119, "The underscan configuration is not known."),
    NVROW(NVAPI_TIMEOUT_RECONFIGURING_GPU_TOPO, -120, "Reconfiguring the GPU topology timed out."),
    NVROW(NVAPI_DATA_NOT_FOUND, -121, "The requested data was not found."),
    NVROW(NVAPI_EXPECTED_ANALOG_DISPLAY, -122, "An analog display was expected."),
    NVROW(NVAPI_NO_VIDLINK, -123, "No SLI video bridge is present."),
    NVROW(NVAPI_REQUIRES_REBOOT, -124, "The change needs a reboot to take effect."),
    NVROW(NVAPI_INVALID_HYBRID_MODE, -125, "The hybrid mode is not valid."),
    NVROW(NVAPI_MIXED_TARGET_TYPES, -126, "The target types are not all the same."),
    NVROW(NVAPI_SYSWOW64_NOT_SUPPORTED, -127, "The function is not supported from a 32-bit program on 64-bit Windows."),
    NVROW(NVAPI_IMPLICIT_SET_GPU_TOPOLOGY_CHANGE_NOT_ALLOWED, -128, "No implicit GPU topology change is allowed; set the topology explicitly first."),
    NVROW(NVAPI_REQUEST_USER_TO_CLOSE_NON_MIGRATABLE_APPS, -129, "The user must close the applications that cannot migrate before the GPU topology changes."),
    NVROW(NVAPI_OUT_OF_MEMORY, -130, "Memory could not be allocated."),
    NVROW(NVAPI_WAS_STILL_DRAWING, -131, "The previous operation that transfers data to or from this surface is not finished."),
    NVROW(NVAPI_FILE_NOT_FOUND, -132, "The file was not found."),
    NVROW(NVAPI_TOO_MANY_UNIQUE_STATE_OBJECTS, -133, "There are too many unique instances of a state object."),
    NVROW(NVAPI_INVALID_CALL, -134, "The method call is not valid."),
    NVROW(NVAPI_D3D10_1_LIBRARY_NOT_FOUND, -135, "d3d10_1.dll cannot be loaded."),
    NVROW(NVAPI_FUNCTION_NOT_FOUND, -136, "The function was not found in the loaded library."),
    NVROW(NVAPI_INVALID_USER_PRIVILEGE, -137, "The caller lacks the privilege the call needs."),
    NVROW(NVAPI_EXPECTED_NON_PRIMARY_DISPLAY_HANDLE, -138, "The handle is that of the primary display, which is not allowed here."),
    NVROW(NVAPI_EXPECTED_COMPUTE_GPU_HANDLE, -139, "A handle of a GPU in compute mode was expected."),
    NVROW(NVAPI_STEREO_NOT_INITIALIZED, -140, "The stereo part of NVAPI failed to initialize; check the stereo driver installation."),
    NVROW(NVAPI_STEREO_REGISTRY_ACCESS_FAILED, -141, "Access to the stereo registry keys or values failed."),
    NVROW(NVAPI_STEREO_REGISTRY_PROFILE_TYPE_NOT_SUPPORTED, -142, "The stereo registry profile type is not supported."),
    NVROW(NVAPI_STEREO_REGISTRY_VALUE_NOT_SUPPORTED, -143, "The stereo registry value is not supported."),
    NVROW(NVAPI_STEREO_NOT_ENABLED, -144, "Stereo is not enabled, so the function cannot run."),
    NVROW(NVAPI_STEREO_NOT_TURNED_ON, -145, "Stereo is not turned on, so the function cannot run."),
    NVROW(NVAPI_STEREO_INVALID_DEVICE_INTERFACE, -146, "The device interface is not valid for stereo."),
    NVROW(NVAPI_STEREO_PARAMETER_OUT_OF_RANGE, -147, "The separation percentage or projection distance is out of range."),
    NVROW(NVAPI_STEREO_FRUSTUM_ADJUST_MODE_NOT_SUPPORTED, -148, "The frustum adjust mode is not supported."),
    NVROW(NVAPI_TOPO_NOT_POSSIBLE, -149, "The mosaic topology is not possible with the current display connections."),
    NVROW(NVAPI_MODE_CHANGE_FAILED, -150, "Setting the display mode failed."),
    NVROW(NVAPI_D3D11_LIBRARY_NOT_FOUND, -151, "d3d11.dll or d3d11beta.dll cannot be loaded."),
    NVROW(NVAPI_INVALID_ADDRESS, -152, "The address is outside the allowed range."),
    NVROW(NVAPI_STRING_TOO_SMALL, -153, "The string buffer is too small for the text."),
    NVROW(NVAPI_MATCHING_DEVICE_NOT_FOUND, -154, "No device matches the input."),
    NVROW(NVAPI_DRIVER_RUNNING, -155, "The driver is running."),
    NVROW(NVAPI_DRIVER_NOTRUNNING, -156, "The driver is not running."),
    NVROW(NVAPI_ERROR_DRIVER_RELOAD_REQUIRED, -157, "The driver must be reloaded for the change to apply."),
    NVROW(NVAPI_SET_NOT_ALLOWED, -158, "Setting the value is not allowed."),
    NVROW(NVAPI_ADVANCED_DISPLAY_TOPOLOGY_REQUIRED, -159, "The display topology needs advanced topology support."),
    NVROW(NVAPI_SETTING_NOT_FOUND, -160, "The setting was not found."),
    NVROW(NVAPI_SETTING_SIZE_TOO_LARGE, -161, "The setting is too large."),
    NVROW(NVAPI_TOO_MANY_SETTINGS_IN_PROFILE, -162, "The profile holds too many settings."),
    NVROW(NVAPI_PROFILE_NOT_FOUND, -163, "The profile was not found."),
    NVROW(NVAPI_PROFILE_NAME_IN_USE, -164, "The profile name is already in use."),
    NVROW(NVAPI_PROFILE_NAME_EMPTY, -165, "The profile name is empty."),
    NVROW(NVAPI_EXECUTABLE_NOT_FOUND, -166, "The application was not found in the profile."),
    NVROW(NVAPI_EXECUTABLE_ALREADY_IN_USE, -167, "The application is already in another profile."),
    NVROW(NVAPI_DATATYPE_MISMATCH, -168, "The data type does not match."),
    NVROW(NVAPI_PROFILE_REMOVED, -169, "The profile has been removed; its handle is no longer valid."),
    NVROW(NVAPI_UNREGISTERED_RESOURCE, -170, "The resource is not registered."),
    NVROW(NVAPI_ID_OUT_OF_RANGE, -171, "The display ID is out of range."),
    NVROW(NVAPI_DISPLAYCONFIG_VALIDATION_FAILED, -172, "The display configuration failed validation."),
    NVROW(NVAPI_DPMST_CHANGED, -173, "The DisplayPort multi-stream topology has changed."),
    NVROW(NVAPI_INSUFFICIENT_BUFFER, -174, "The input buffer is too small for the result."),
    NVROW(NVAPI_ACCESS_DENIED, -175, "Access was denied."),
    NVROW(NVAPI_MOSAIC_NOT_ACTIVE, -176, "Mosaic is not active."),
    NVROW(NVAPI_SHARE_RESOURCE_RELOCATED, -177, "The shared resource was moved to another GPU."),
    NVROW(NVAPI_REQUEST_USER_TO_DISABLE_DWM, -178, "The user must turn off the desktop window manager for the call to succeed."),
    NVROW(NVAPI_D3D_DEVICE_LOST, -179, "The Direct3D device is lost."),
    NVROW(NVAPI_INVALID_CONFIGURATION, -180, "The requested configuration is not valid."),
    NVROW(NVAPI_STEREO_HANDSHAKE_NOT_DONE, -181, "The stereo handshake between the driver and the application has not been done."),
    NVROW(NVAPI_EXECUTABLE_PATH_IS_AMBIGUOUS, -182, "The path given for the application is ambiguous."),
    NVROW(NVAPI_DEFAULT_STEREO_PROFILE_IS_NOT_DEFINED, -183, "No default stereo profile has been set."),
    NVROW(NVAPI_DEFAULT_STEREO_PROFILE_DOES_NOT_EXIST, -184, "The default stereo profile does not exist."),
    NVROW(NVAPI_CLUSTER_ALREADY_EXISTS, -185, "A cluster with this display already exists."),
    NVROW(NVAPI_DPMST_DISPLAY_ID_EXPECTED, -186, "A DisplayPort multi-stream display ID was expected."),
    NVROW(NVAPI_INVALID_DISPLAY_ID, -187, "The display ID is not valid."),
    NVROW(NVAPI_STREAM_IS_OUT_OF_SYNC, -188, "The stream is out of sync."),
    NVROW(NVAPI_INCOMPATIBLE_AUDIO_DRIVER, -189, "The audio driver is not compatible."),
    NVROW(NVAPI_VALUE_ALREADY_SET, -190, "The value is already set; setting it again is not allowed."),
    NVROW(NVAPI_TIMEOUT, -191, "The request timed out."),
    NVROW(NVAPI_GPU_WORKSTATION_FEATURE_INCOMPLETE, -192, "The GPU workstation feature set is incomplete."),
    NVROW(NVAPI_STEREO_INIT_ACTIVATION_NOT_DONE, -193, "The stereo activation for initialization has not been done."),
    NVROW(NVAPI_SYNC_NOT_ACTIVE, -194, "The sync device is not active."),
    NVROW(NVAPI_SYNC_MASTER_NOT_FOUND, -195, "No sync master was found."),
    NVROW(NVAPI_INVALID_SYNC_TOPOLOGY, -196, "The sync topology is not valid."),
    ENDROW
};

/* WinSock: each description begins with its number in brackets. */
static constexpr errrow winsockrows[] = {
    ROW(WSABASEERR, "[0] No Error"),
    ROW(WSAEINTR, "[10004] Interrupted system call"),
    ROW(WSAEBADF, "[10009] Bad file number"),
    ROW(WSAEACCES, "[10013] Permission denied"),
    ROW(WSAEFAULT, "[10014] Bad address"),
    ROW(WSAEINVAL, "[10022] Invalid argument"),
    ROW(WSAEMFILE, "[10024] Too many open files"),
    ROW(WSAEWOULDBLOCK, "[10035] Operation would block"),
    ROW(WSAEINPROGRESS, "[10036] Operation now in progress"),
    ROW(WSAEALREADY, "[10037] Operation already in progress"),
    ROW(WSAENOTSOCK, "[10038] Socket operation on non-socket"),
    ROW(WSAEDESTADDRREQ, "[10039] Destination address required"),
    ROW(WSAEMSGSIZE, "[10040] Message too long"),
    ROW(WSAEPROTOTYPE, "[10041] Protocol wrong type for socket"),
    ROW(WSAENOPROTOOPT, "[10042] Bad protocol option"),
    ROW(WSAEPROTONOSUPPORT, "[10043] Protocol not supported"),
    ROW(WSAESOCKTNOSUPPORT, "[10044] Socket type not supported"),
    ROW(WSAEOPNOTSUPP, "[10045] Operation not supported on socket"),
    ROW(WSAEPFNOSUPPORT, "[10046] Protocol family not supported"),
    ROW(WSAEAFNOSUPPORT, "[10047] Address family not supported by protocol family"),
    ROW(WSAEADDRINUSE, "[10048] Address already in use"),
    ROW(WSAEADDRNOTAVAIL, "[10049] Cannot assign requested address"),
    ROW(WSAENETDOWN, "[10050] Network is down"),
    ROW(WSAENETUNREACH, "[10051] Network is unreachable"),
    ROW(WSAENETRESET, "[10052] Network dropped connection on reset"),
    ROW(WSAECONNABORTED, "[10053] Software caused connection abort"),
    ROW(WSAECONNRESET, "[10054] Connection reset by peer"),
    ROW(WSAENOBUFS, "[10055] No buffer space available"),
    ROW(WSAEISCONN, "[10056] Socket is already connected"),
    ROW(WSAENOTCONN, "[10057] Socket is not connected"),
    ROW(WSAESHUTDOWN, "[10058] Cannot send after socket shutdown"),
    ROW(WSAETOOMANYREFS, "[10059] Too many references"),
    ROW(WSAETIMEDOUT, "[10060] Connection timed out"),
    ROW(WSAECONNREFUSED, "[10061] Connection refused"),
    ROW(WSAELOOP, "[10062] Too many levels of symbolic links"),
    ROW(WSAENAMETOOLONG, "[10063] File name too long"),
    ROW(WSAEHOSTDOWN, "[10064] Host is down"),
    ROW(WSAEHOSTUNREACH, "[10065] No route to host"),
    ROW(WSAENOTEMPTY, "[10066] Directory not empty"),
    ROW(WSAEPROCLIM, "[10067] Too many processes"),
    ROW(WSAEUSERS, "[10068] Too many users"),
    ROW(WSAEDQUOT, "[10069] Disk quota exceeded"),
    ROW(WSAESTALE, "[10070] Stale file handle"),
    ROW(WSAEREMOTE, "[10071] Too many levels of remote in path"),
    ROW(WSASYSNOTREADY, "[10091] Network subsystem is unavailable"),
    ROW(WSAVERNOTSUPPORTED, "[10092] WinSock version out of range"),
    /* The header spells it WSANOTINITIALISED. */
    NAMEDROW("WSANOTINITIALIZED", WSANOTINITIALISED, "[10093] Successful WSAStartup not yet performed"),
    ROW(WSAHOST_NOT_FOUND, "[11001] Host not found"),
    ROW(WSATRY_AGAIN, "[11002] Non-authoritative host not found"),
    ROW(WSANO_RECOVERY, "[11003] Non-recoverable name server error"),
    ROW(WSANO_DATA, "[11004] Valid name, no data record of requested type"),
    {NULL, 0xFFFFFFFFu, NULL}
};

/* ---- compile-time checks of the tables ---- */

template <size_t N>
static constexpr size_t rowcount(const errrow (&)[N])
{
    // N is deduced from the reference to the array, so the function takes a real array and not a
    // pointer; the parameter has no name because its type alone is used. The Direct3D table with
    // 23 elements gives 22. The result is also the index of the end row, as the WinSock end row
    // check uses it.
    return N - 1;   /* the end row is not counted */
}

// These counts are written by hand, so adding or removing a row on purpose means changing the
// number here as well. A row lost or pasted in by accident stops the build.
static_assert(rowcount(d3drows) == 22, "Direct3D table size");
static_assert(rowcount(ddrows) == 100, "DirectDraw table size");
// Counts rows as written, including the two that a lookup by low half can never return.
static_assert(rowcount(dirows) == 21, "DirectInput table size");
static_assert(rowcount(dsrows) == 15, "DirectSound table size");
// Covers both parts of the table, the VFW rows and the control rows after them, but not the
// DirectSound rows that dshowerror falls back on.
static_assert(rowcount(dshowrows) == 151, "DirectShow table size");
static_assert(rowcount(nvapirows) == 113, "NVAPI table size");
// The end row of this table is written out instead of using ENDROW, but it is left out of the
// count in the same way.
static_assert(rowcount(winsockrows) == 51, "WinSock table size");

// A strlen that can run inside a static_assert, where the library function is not guaranteed to be
// usable. The terminator is not counted; FRAMEBYTES has a byte for it. The text must not be null,
// so callers leave out the end row.
static constexpr size_t textlength(const char *text)
{
    size_t n = 0;
    while (text[n] != '\0')
        n++;
    return n;
}

// Compares whole strings at compile time, where strcmp is not guaranteed to be usable. Neither
// argument may be null.
static constexpr bool sametext(const char *a, const char *b)
{
    size_t i = 0;
    // Testing a for its end is enough: if b is the shorter one, its terminator differs from the
    // character in a and stops the loop there, so neither string is read past its end.
    while (a[i] != '\0' && a[i] == b[i])
        i++;
    // The loop stops at the first difference or at the end of a, so equality here means that both
    // strings ended together. For DDERR_NOCOLORKEY and DDERR_NOCOLORKEYHW it stops at index 16
    // with a terminator against 'H', and the names count as different.
    return a[i] == b[i];
}

/* Only the last row has no description; the end row has no name. */
template <size_t N>
static constexpr bool wellformed(const errrow (&rows)[N])
{
    // The condition i + 1 < N visits all rows but the last. A null found here would do harm at run
    // time: a null description would end findrow's search early, and a null name would reach
    // snprintf's %s.
    for (size_t i = 0; i + 1 < N; i++)
        if (rows[i].name == NULL || rows[i].description == NULL)
            return false;
    // Without a null description in the last row findrow would run past the end of the array
    // whenever a code is not in the table.
    return rows[N - 1].name == NULL && rows[N - 1].description == NULL;
}

/* The longest found-form text, so the buffers can never cut one. */
template <size_t N>
static constexpr size_t longestrow(const errrow (&rows)[N])
{
    // Stays 0 for a table that holds nothing but its end row.
    size_t longest = 0;
    // The end row has to be left out, since textlength would read through its null pointers.
    for (size_t i = 0; i + 1 < N; i++) {
        // Name and description are measured together because they share one buffer. A long name
        // with a short description can need more room than the row with the longest description,
        // so the two maxima are not taken apart.
        size_t n = textlength(rows[i].name) + textlength(rows[i].description);
        if (n > longest)
            longest = n;
    }
    // This is the length of the two texts alone. The newline, brackets, code and terminator that
    // go around them are added by the caller as FRAMEBYTES.
    return longest;
}

/* How many rows can never be found because an earlier row has the same
   lookup key. */
template <size_t N>
static constexpr int shadowedrows(const errrow (&rows)[N], uint32_t mask)
{
    // Counts rows, not pairs, so the expected numbers in the checks below are the number of rows
    // that a lookup cannot reach.
    int shadowed = 0;
    // Row 0 has no row before it and cannot be hidden, so the count starts at 1. Comparing each
    // row with all those before it is quadratic, but it costs time in the compiler and none in the
    // program.
    for (size_t i = 1; i + 1 < N; i++)
        for (size_t j = 0; j < i; j++)
            if ((rows[i].code & mask) == (rows[j].code & mask)) {
                // Under LOW16 DI_POLLEDDEVICE, 0x00000002, and DIERR_OBJECTNOTFOUND, 0x80070002,
                // both reduce to 0x0002, so the second is counted. Under WHOLECODE the same two
                // rows would not be a tie.
                shadowed++;
                // One earlier match is enough to hide a row. Without the break a third row with
                // the same key would be counted twice, once for each row before it.
                break;
            }
    // Zero means that the order of the rows does not affect what a lookup finds. Any other result
    // means that order matters, and moving one of the tied rows changes the text a caller gets.
    return shadowed;
}

// Lookups go by code and would work without this. It catches what shadowedrows cannot: the same
// name entered twice with two different numbers, which is possible above all in NVROW and NAMEDROW
// rows, where the name and the value are typed separately.
template <size_t N>
static constexpr bool uniquenames(const errrow (&rows)[N])
{
    // Each name is compared with the earlier ones alone, which meets every pair once. The end row
    // is left out because sametext cannot take its null name.
    for (size_t i = 1; i + 1 < N; i++)
        for (size_t j = 0; j < i; j++)
            if (sametext(rows[i].name, rows[j].name))
                return false;
    return true;
}

/* The "[number] " in front of a WinSock description is the row's own code
   (WSABASEERR says "[0]"). */
template <size_t N>
static constexpr bool winsockprefixes(const errrow (&rows)[N])
{
    // The end row is skipped because its description is null and the parsing below reads through
    // the pointer at once.
    for (size_t i = 0; i + 1 < N; i++) {
        const char *d = rows[i].description;
        // The increment steps past the bracket, so the digits begin at d when the test passes.
        if (*d++ != '[')
            return false;
        // Built up digit by digit from the left: "[10004] " gives 1, 10, 100, 1000 and then 10004.
        uint32_t value = 0;
        // Counted separately because the value alone cannot tell "[0]" from "[]": both leave it at
        // 0.
        int digits = 0;
        // Stops at the first character that is not a digit, the terminator included, so a
        // description that breaks off early is not read past its end.
        while (*d >= '0' && *d <= '9') {
            // The cast binds to the difference from '0', which the loop condition has limited to 0
            // to 9, so the sum stays unsigned throughout.
            value = value * 10 + (uint32_t)(*d++ - '0');
            digits++;
        }
        // The tests run from left to right and stop at the first that holds. If the text ends
        // after the digits, d[0] is the terminator and differs from ']', so d[1], which would lie
        // beyond the string, is not read.
        if (digits == 0 || d[0] != ']' || d[1] != ' ')
            return false;
        // WSABASEERR is 10000, the base that the other numbers are counted from, while its
        // description shows 0. It is the one row whose printed number may differ from its code.
        uint32_t expected = rows[i].code == (uint32_t)WSABASEERR ? 0 : rows[i].code;
        // Catches a description copied from a neighbouring row with its number left unchanged.
        // That would otherwise show one number in hexadecimal after the name and another in the
        // brackets.
        if (value != expected)
            return false;
    }
    return true;
}

// findrow and the formatters rest on this: the search needs the null description at the end and
// nowhere before it, and the printing needs both texts in each row that can be found. A new table
// has to be added here as well.
static_assert(wellformed(d3drows) && wellformed(ddrows) && wellformed(dirows)
              && wellformed(dsrows) && wellformed(dshowrows)
              && wellformed(nvapirows) && wellformed(winsockrows),
              "every row but the last has a name and a description");
// Names are compared within one table. The same name in two tables would not matter, because a
// lookup's first table is searched to its end before a fallback is tried.
static_assert(uniquenames(d3drows) && uniquenames(ddrows) && uniquenames(dirows)
              && uniquenames(dsrows) && uniquenames(dshowrows)
              && uniquenames(nvapirows) && uniquenames(winsockrows),
              "no name appears twice in a table");
// The mask is the one d3derror passes on. If a lookup function is changed to another mask, its
// check here has to change with it, since codes that are distinct as a whole can still share a low
// half.
static_assert(shadowedrows(d3drows, WHOLECODE) == 0, "Direct3D codes are distinct");
// The codes come from more than one facility, so this is not given by the header.
// DDERR_INVALIDPARAMS is the COM code 0x80070057, with the low half 0x57, or 87; a DirectDraw code
// numbered 87 would collide with it although the two differ as whole codes.
static_assert(shadowedrows(ddrows, LOW16) == 0, "DirectDraw low halves are distinct");
/* DIERR_OBJECTNOTFOUND behind DI_POLLEDDEVICE, DIERR_HANDLEEXISTS behind
   DIERR_OTHERAPPHASPRIO. */
static_assert(shadowedrows(dirows, LOW16) == 2, "DirectInput ties");
// DirectSound also mixes its own numbers with COM codes, so the low halves are compared here too.
// The check looks at this table alone and does not set it against the DirectShow rows that
// dshowerror searches first.
static_assert(shadowedrows(dsrows, LOW16) == 0, "DirectSound low halves are distinct");
/* VFW_S_DUPLICATE_NAME behind VFW_E_DUPLICATE_NAME. */
static_assert(shadowedrows(dshowrows, LOW16) == 1, "DirectShow ties");
// The numbers of this table are typed by hand, so this is what catches one entered twice. With a
// duplicate the later row would never be found.
static_assert(shadowedrows(nvapirows, WHOLECODE) == 0, "NVAPI codes are distinct");
// The codes are plain numbers below 65536, so the mask takes nothing from them; it matters for the
// key, which may arrive wrapped in an HRESULT.
static_assert(shadowedrows(winsockrows, LOW16) == 0, "WinSock numbers are distinct");
// The text shows the code in hexadecimal after the name and in decimal at the start of the
// description, and this keeps the two in step. Connection reset, 10054, is shown as 2746 and
// [10054].
static_assert(winsockprefixes(winsockrows), "WinSock descriptions carry their number");
// findrow stops on the null description before it looks at this code, so a key of 0xFFFF is
// reported as unknown and does not match the end row. The row count serves as the index because
// the end row comes right after the counted ones.
static_assert(winsockrows[rowcount(winsockrows)].code == 0xFFFFFFFFu, "WinSock end row");

// If the longest name and description come to no more than 495 characters, snprintf has room for
// the whole text and its terminator. The check covers the found form, whose length depends on the
// tables; the unknown forms are short fixed sentences with two numbers.
static_assert(longestrow(d3drows) + FRAMEBYTES <= TEXTBYTES, "Direct3D text fits");
static_assert(longestrow(ddrows) + FRAMEBYTES <= TEXTBYTES, "DirectDraw text fits");
static_assert(longestrow(dirows) + FRAMEBYTES <= TEXTBYTES, "DirectInput text fits");
// This covers dshowerror as well: it formats rows of this table when its own has no match, into a
// buffer of the same size.
static_assert(longestrow(dsrows) + FRAMEBYTES <= TEXTBYTES, "DirectSound text fits");
static_assert(longestrow(dshowrows) + FRAMEBYTES <= TEXTBYTES, "DirectShow text fits");
// NVAPI prints its code in signed decimal where the others use hexadecimal. The 11 characters in
// FRAMEBYTES are enough for the longest 32-bit value, -2147483648, so the same frame size holds.
static_assert(longestrow(nvapirows) + FRAMEBYTES <= TEXTBYTES, "NVAPI text fits");
static_assert(longestrow(winsockrows) + FRAMEBYTES <= TEXTBYTES, "WinSock text fits");

/* ---- lookup and formatting ---- */

/* The first row whose code, masked, equals the key; null at the end row. */
static const errrow *findrow(const errrow *rows, uint32_t key, uint32_t mask)
{
    // The key must already be masked by the caller. Given the mask LOW16 and the unmasked key
    // 0x80072714, no row could match, because the left side of the comparison never exceeds
    // 0xFFFF.
    const errrow *row = rows;
    // The description is tested before the code so that the end row stops the search without being
    // compared. Its code is then free to equal a real key, as the 0 in ENDROW equals the key for
    // D3D_OK.
    while (row->description != NULL && (row->code & mask) != key)
        row++;
    // The loop ends either on a match or on the end row, and the description tells which. The
    // pointer returned leads into a read-only static table, so it stays valid and is not the
    // caller's to free.
    return row->description != NULL ? row : NULL;
}

/* The found form for an HRESULT-like code: the whole code in hexadecimal. */
static const char *hexfound(char *text, const errrow *row, uint32_t code)
{
    // The code printed is the one the caller passed, not the row's. With a match by low half the
    // two can differ: 0x80072714 finds WSAEINTR but is shown as 80072714, so the severity and
    // facility stay visible. %x writes lower-case digits without leading zeros. The buffer must
    // hold TEXTBYTES.
    snprintf(text, TEXTBYTES, "\n%s (%x)\n%s", row->name, (unsigned int)code,
             row->description);
    // Returns the caller's buffer, so that the lookup functions can return this call directly.
    return text;
}

/* The not-found form: the whole code in hexadecimal, then its low half. */
static const char *unknown(char *text, const char *format, uint32_t code)
{
    // The format is passed in, so the compiler may not be able to check it. It must hold one %x
    // and then one %d, in that order, to agree with the two arguments. Direct3D code 0x8876ffff,
    // for instance, ends in (8876ffff [65535]). The low half is masked before the cast to int and
    // so lies between 0 and 65535, never negative.
    snprintf(text, TEXTBYTES, format, (unsigned int)code, (int)(code & LOW16));
    return text;
}

/* One family's text: its row, else the fallback family's, in the found
   form; else the family's unknown form. */
static const char *familytext(char *text, const errrow *rows, const errrow *fallback,
                              uint32_t mask, uint32_t key, const char *unknownform)
{
    // The masked value is used for the search alone. The key itself is left whole, since the text
    // has to show all its bits.
    const errrow *row = findrow(rows, key & mask, mask);
    // The fallback is searched only after the first table has been read to its end, so where both
    // have a row for the same low half, the family's own row wins. One mask serves both tables,
    // which is right as long as the fallback is a table meant to be searched with that same mask.
    if (row == NULL && fallback != NULL)
        row = findrow(fallback, key & mask, mask);
    // Both tables have missed, or the one table where there is no fallback. The unknown form names
    // the family the caller asked about, not the fallback.
    if (row == NULL)
        return unknown(text, unknownform, key);
    // Nothing in the text tells whether the row came from the family's own table or from the
    // fallback; the symbol's name is the one hint.
    return hexfound(text, row, key);
}

// The result stays valid until the same thread calls this function again, which overwrites it. Two
// calls in one printf would therefore show the same text twice. A call to one of the other lookups
// does no harm, as each function has its own buffer. The caller must neither free the text nor
// hand it to a thread that may outlive this one.
const char *d3derror(long code)
{
    static thread_local char text[TEXTBYTES];
    // The cast keeps the bits of a negative HRESULT, as long has 32 bits on Windows.
    // D3DERR_DEVICELOST arrives as a negative number, becomes 0x88760868 and is compared with the
    // table as a whole. Success is a row of its own here, D3D_OK, so 0 is found.
    return familytext(text, d3drows, NULL, WHOLECODE, (uint32_t)code,
                      "\n Unknown Direct3D Error (%x [%d])");
}

// Matches by low half, so DDERR_SURFACELOST is found as 0x887601C2 and equally as 0x1C2, each
// printed as it was passed. The table has no row for success: 0 comes back in the unknown form,
// ending in (0 [0]).
const char *dderror(long code)
{
    // Separate from the other functions' buffers, so a DirectDraw text and a Direct3D text can be
    // used in the same message.
    static thread_local char text[TEXTBYTES];
    return familytext(text, ddrows, NULL, LOW16, (uint32_t)code,
                      "\n Unknown DirectDraw Error (%x [%d])");
}

// Where several DirectInput results share a number, the code alone cannot tell which was meant, so
// the row gives the possible meanings joined by OR. For 0x8007001E the text is the name
// DIERR_INPUTLOST, (8007001e) and its description.
const char *dierror(long code)
{
    static thread_local char text[TEXTBYTES];
    // The result of a tie depends on the order of dirows: the number 5 gives DIERR_OTHERAPPHASPRIO
    // because that row stands before DIERR_HANDLEEXISTS.
    return familytext(text, dirows, NULL, LOW16, (uint32_t)code,
                      "\n Unknown DirectInput Error (%x [%d])");
}

// Searches the DirectSound table alone. dshowerror reads the same table as its fallback, so a
// changed description here changes what DirectShow callers see too.
const char *dserror(long code)
{
    static thread_local char text[TEXTBYTES];
    // DSERR_NODRIVER, 0x88780078, is looked up as 0x0078 and shown as 88780078.
    return familytext(text, dsrows, NULL, LOW16, (uint32_t)code,
                      "\n Unknown DirectSound Error (%x [%d])");
}

/* DirectShow passes on DirectSound's codes from its audio renderer, so
   those are told too. */
const char *dshowerror(long code)
{
    // Rows borrowed from the DirectSound table are formatted into this buffer as well, so a text
    // from dserror is not disturbed by a call here.
    static thread_local char text[TEXTBYTES];
    // DSERR_BUFFERLOST, 0x88780096, shows the second step: no DirectShow row has the low half
    // 0x0096, so the search goes on in dsrows, finds it there and prints it in the same form.
    return familytext(text, dshowrows, dsrows, LOW16, (uint32_t)code,
                      "\n Unknown DirectShow Error (%x [%d])");
}

// Formats its own text instead of going through familytext, because NVAPI statuses are small
// negative numbers that are read in decimal. The shared unknown form would show -50 as its low
// half, 65486.
const char *nvapierror(int code)
{
    static thread_local char text[TEXTBYTES];
    // The key needs no masking, since the mask keeps all the bits. The full comparison also keeps
    // positive numbers apart from the statuses: by low half alone 65531 would be taken for -5, as
    // both end in 0xFFFB.
    const errrow *row = findrow(nvapirows, (uint32_t)code, WHOLECODE);
    // The unknown form shows both notations, for example (ffffffce [-50]), while a found row shows
    // decimal alone: -5 gives NVAPI_INVALID_ARGUMENT (-5).
    if (row == NULL)
        snprintf(text, TEXTBYTES, "\n Unknown NVAPI Error (%x [%d])", (unsigned int)code, code);
    else
        snprintf(text, TEXTBYTES, "\n%s (%d)\n%s", row->name, code, row->description);
    return text;
}

// Takes the socket error number, or an HRESULT that carries it in its low half. 10054 gives the
// name WSAECONNRESET, (2746) and then the description with its decimal number; 0x80072746 gives
// the same row with (80072746).
const char *winsockerror(int code)
{
    static thread_local char text[TEXTBYTES];
    // Kept whole for printing; the mask is applied to a copy in the call below.
    uint32_t key = (uint32_t)code;
    // The mask is applied on both sides: here to the key, and inside findrow to the row's code.
    // Leaving it off the key would make a wrapped code impossible to find.
    const errrow *row = findrow(winsockrows, key & LOW16, LOW16);
    // A number without a row, such as 12345, comes out as (3039 [12345]), so the decimal value is
    // still there to look up.
    if (row == NULL)
        return unknown(text, "\n Unknown WinSock Error (%x [%d])", key);
    return hexfound(text, row, key);
}

// Windows supplies these messages at run time, so their length cannot be checked by a
// static_assert as for the tables. The limit is enforced in syserrortext instead, on the result of
// the call.
enum { SYSTEXTBYTES = 1024 };

// Unlike the table lookups this has no unknown form. When Windows has no message for the code, or
// one too long, the thread gets the text of its last successful call again, so the result alone
// does not tell whether the code was found.
const char *syserrortext(unsigned long code)
{
    // Static storage starts out as zeros, so a thread whose first call fails gets an empty string,
    // not an unterminated buffer. As with the other functions, a later successful call on the same
    // thread overwrites the text.
    static thread_local char text[SYSTEXTBYTES];
    /* Formatted aside first: a failed call must leave the thread's previous
       text whole, and a message longer than the buffer fails the call
       rather than arriving cut. */
    char fresh[SYSTEXTBYTES];
    // FORMAT_MESSAGE_IGNORE_INSERTS is needed because some system messages contain %1 and the
    // like, and no arguments are passed to fill them. The width mask drops the ordinary line
    // breaks of the message, so the text can stand in a single line. The count returned leaves out
    // the terminator and is 0 on failure.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS
                                 | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                             NULL, (DWORD)code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                             fresh, SYSTEXTBYTES, NULL);
    // The lower bound rejects a failed call, after which fresh must not be read. The upper bound
    // guarantees that index n is still inside text, so that the terminator has a place.
    if (n > 0 && n < SYSTEXTBYTES) {
        // Copies just the characters, into the buffer that outlives the call; fresh is gone once
        // the function returns.
        memcpy(text, fresh, n);
        // Needed because the buffer may hold a longer text from an earlier call, whose tail would
        // otherwise show behind the new one. n is at most 1023 here, the last index.
        text[n] = '\0';
    }
    // The pointer is the same after success and failure and is never null, so it can be passed
    // straight to a %s.
    return text;
}
