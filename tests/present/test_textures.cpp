/*
 * Frame textures: the tiling of a rectangle for devices of different caps,
 * the vertex layout, the pixel conversion into both texture formats, and on
 * a real Direct3D 9 device under Wine the textures and quads made, an empty
 * rectangle, a failing caps read, a video's existing textures, and the
 * rendered textures read back pixel for pixel against the frame bitmap.
 */
#include "tests/present/devicetesting.h"
#include "present/textures.h"
#include "present/framequeue.h"
#include "present/scheduler.h"
#include "common/tables.h"
#include "common/msgbox.h"

#include <gtest/gtest.h>
#include <stdarg.h>
#include <stdio.h>
#include <string>
#include <vector>

/* ---- without a device ---- */

TEST(plantiles, CutsTheRectangleForTheDevice)
{
    const DWORD pow2 = D3DPTEXTURECAPS_POW2, square = D3DPTEXTURECAPS_SQUAREONLY;
    struct {
        const char *name;
        DWORD caps;
        // hastextures stands for a record that already holds textures, as a video's does. The
        // rectangle is then not cut: 600x100 is rounded up to 1024x128 and covered by one quad.
        int maxw, maxh, w, h, hastextures;
        // Tile size, size of the last column and row, and the counts. Width 600 is cut into 512
        // and a rest of 88, which needs 128. Of a possible 128, a width of 100 is not split but
        // 96, exactly three quarters, is: 64 and 32. Where the device's limit sets the tile, the
        // last one is as large as the others: 3000 gives 2048 twice.
        int tw, th, lw, lh, columns, rows;
    } cases[] = {
        {"600x100 power of two: a half tile and a small last column", pow2, 2048, 2048, 600, 100, 0,
         512, 128, 128, 128, 2, 1},
        {"600x100 without the power-of-two cap: one tile", 0, 2048, 2048, 600, 100, 0,
         600, 100, 600, 100, 1, 1},
        {"3000x100 over the 2048 limit", pow2, 2048, 2048, 3000, 100, 0,
         2048, 128, 2048, 128, 2, 1},
        {"square-only power of two 100x40", square | pow2, 2048, 2048, 100, 40, 0,
         64, 64, 64, 64, 2, 1},
        {"square-only 100x40", square, 2048, 2048, 100, 40, 0, 40, 40, 40, 40, 3, 1},
        {"caps unread: 256 limit", 0, 256, 256, 1000, 300, 0, 256, 256, 256, 256, 4, 2},
        {"96x40 at three quarters: both sides split", pow2, 2048, 2048, 96, 40, 0,
         64, 32, 32, 8, 2, 2},
        {"exact powers of two", pow2, 2048, 2048, 256, 64, 0, 256, 64, 256, 64, 1, 1},
        {"small limits", pow2, 32, 16, 100, 20, 0, 32, 16, 32, 16, 4, 2},
        {"a video's textures: one quad", pow2, 2048, 2048, 600, 100, 1, 1024, 128, 1024, 128, 1, 1},
        {"empty", pow2, 2048, 2048, 0, 100, 0, -1, -1, -1, -1, 0, 0},
    };
    for (const auto &c : cases) {
        texturetiling t = plantiles(c.caps, c.maxw, c.maxh, c.w, c.h, c.hastextures);
        EXPECT_EQ(c.columns, t.columns) << c.name;
        EXPECT_EQ(c.rows, t.rows) << c.name;
        // An empty rectangle is recognised by its zero counts; the -1 entries are placeholders
        // that are not compared.
        if (c.columns == 0)
            continue;
        EXPECT_EQ(c.tw, t.tilewidth) << c.name;
        EXPECT_EQ(c.th, t.tileheight) << c.name;
        EXPECT_EQ(c.lw, t.lastwidth) << c.name;
        EXPECT_EQ(c.lh, t.lastheight) << c.name;
    }
}

TEST(tilequad, TwoTrianglesAtTheHalfPixelOffset)
{
    texturevertex q[TILEVERTICES];
    // Left 10, top 20, right 74 and bottom 52 each move by half a pixel, which in Direct3D 9
    // brings texel centres onto pixel centres. The last two arguments are the texture coordinates
    // at the right and bottom edges; 0.5 means the quad uses the upper half of its texture.
    tilequad(q, 10, 20, 74, 52, 1.0f, 0.5f);
    // Bottom left, top left, bottom right, then top right, bottom right, top left. Both triangles
    // run clockwise on the screen, so culling treats them alike.
    const float expect[TILEVERTICES][4] = {{9.5f, 51.5f, 0, 0.5f}, {9.5f, 19.5f, 0, 0},
                                           {73.5f, 51.5f, 1, 0.5f}, {73.5f, 19.5f, 1, 0},
                                           {73.5f, 51.5f, 1, 0.5f}, {9.5f, 19.5f, 0, 0}};
    for (int i = 0; i < TILEVERTICES; i++) {
        EXPECT_EQ(expect[i][0], q[i].x) << i;
        EXPECT_EQ(expect[i][1], q[i].y) << i;
        EXPECT_EQ(0.5f, q[i].z) << i;
        EXPECT_EQ(1.0f, q[i].rhw) << i;
        EXPECT_EQ(expect[i][2], q[i].u) << i;
        EXPECT_EQ(expect[i][3], q[i].v) << i;
    }
    // The device steps through the buffer by the stride, so it must equal the size of the
    // structure.
    EXPECT_EQ(TEXTUREVERTEXSTRIDE, (int)sizeof(texturevertex));
}

/* Pixels given as blue, green, red with their texels worked out by hand. */
static const struct {
    BYTE b, g, r;
    // Red and blue keep their upper five bits and green its upper six. For 0x12, 0x34, 0x56 that
    // is blue 2, green 13, red 10, and 10 * 2048 + 13 * 32 + 2 = 0x51A2.
    WORD rgb565;
} pixeltable[] = {
    {0, 0, 255, 0xF800},       /* pure red */
    {0, 255, 0, 0x07E0},
    {255, 0, 0, 0x001F},
    {255, 255, 255, 0xFFFF},
    {0x12, 0x34, 0x56, 0x51A2},
    {7, 3, 7, 0x0000},         /* below every channel's step */
};
// Must stay 6: tablebitmap and the copy tests lay the table out as two rows of three, and a
// seventh entry would fall past the second row.
static const int npixels = sizeof pixeltable / sizeof pixeltable[0];

/* The table as a 3 x 2 bitmap with padded rows. */
static std::vector<BYTE> tablebitmap(int stride)
{
    // The filler marks the row padding, so a copy that ignored the stride would bring 0xEE into
    // the texels.
    std::vector<BYTE> bits(2 * stride, 0xEE);
    for (int i = 0; i < npixels; i++) {
        // Entry 4, for example, is row 1, column 1, at offset stride + 3.
        BYTE *p = &bits[(i / 3) * stride + (i % 3) * 3];
        p[0] = pixeltable[i].b;
        p[1] = pixeltable[i].g;
        p[2] = pixeltable[i].r;
    }
    return bits;
}

TEST(copytexels, X8R8G8B8KeepsTheFourthByte)
{
    std::vector<BYTE> bits = tablebitmap(12);
    // Three texels take 12 bytes, which leaves 4 of padding. The pitch differs from the source
    // stride of 12, so mixing up the two would show in the second row.
    const int pitch = 16;
    std::vector<BYTE> texels(2 * pitch, 0xAA);
    ASSERT_EQ(S_OK, copytexels(bits.data(), 12, texels.data(), pitch, 3, 2, D3DFMT_X8R8G8B8));
    for (int i = 0; i < npixels; i++) {
        const BYTE *t = &texels[(i / 3) * pitch + (i % 3) * 4];
        EXPECT_EQ(pixeltable[i].b, t[0]) << i;
        EXPECT_EQ(pixeltable[i].g, t[1]) << i;
        EXPECT_EQ(pixeltable[i].r, t[2]) << i;
        // The source has three bytes per pixel and the texel four; the unused one keeps the fill
        // value.
        EXPECT_EQ(0xAA, t[3]) << i;
    }
    for (int row = 0; row < 2; row++)
        for (int k = 12; k < pitch; k++)
            EXPECT_EQ(0xAA, texels[row * pitch + k]) << "pitch padding, row " << row;
}

TEST(copytexels, R5G6B5)
{
    std::vector<BYTE> bits = tablebitmap(12);
    // Three texels of two bytes, and two bytes of padding checked after the loop.
    const int pitch = 8;
    std::vector<BYTE> texels(2 * pitch, 0xAA);
    ASSERT_EQ(S_OK, copytexels(bits.data(), 12, texels.data(), pitch, 3, 2, D3DFMT_R5G6B5));
    for (int i = 0; i < npixels; i++) {
        const BYTE *t = &texels[(i / 3) * pitch + (i % 3) * 2];
        EXPECT_EQ(pixeltable[i].rgb565, (WORD)(t[0] | t[1] << 8)) << i;
    }
    EXPECT_EQ(0xAA, texels[6]);
    EXPECT_EQ(0xAA, texels[7]);
}

TEST(copytexels, OtherFormatsAreRefused)
{
    std::vector<BYTE> bits = tablebitmap(12);
    std::vector<BYTE> texels(32, 0xAA);
    // The layout of this format matches X8R8G8B8 byte for byte, yet it is refused, and the check
    // below shows that nothing was written first.
    EXPECT_EQ(D3DERR_WRONGTEXTUREFORMAT,
              copytexels(bits.data(), 12, texels.data(), 16, 3, 2, D3DFMT_A8R8G8B8));
    EXPECT_EQ(std::vector<BYTE>(32, 0xAA), texels);
}

/* ---- on a real device ---- */

static std::string logged;

// A static function with a static string, because the print hook is a plain function pointer and
// cannot carry a fixture with it.
static void logtostring(const char *fmt, ...)
{
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    logged += line;
}

/* An IDirect3D9 whose caps read fails and is counted; nothing else of it
   is used. */
struct failingd3d : IDirect3D9 {
    int capsreads = 0;
    STDMETHOD(QueryInterface)(REFIID, void **) { return E_NOINTERFACE; }
    // The count is fixed because the object is a local of the test, and no Release may destroy it.
    STDMETHOD_(ULONG, AddRef)() { return 1; }
    STDMETHOD_(ULONG, Release)() { return 1; }
    STDMETHOD(RegisterSoftwareDevice)(void *) { return E_NOTIMPL; }
    STDMETHOD_(UINT, GetAdapterCount)() { return 1; }
    STDMETHOD(GetAdapterIdentifier)(UINT, DWORD, D3DADAPTER_IDENTIFIER9 *) { return E_NOTIMPL; }
    STDMETHOD_(UINT, GetAdapterModeCount)(UINT, D3DFORMAT) { return 0; }
    STDMETHOD(EnumAdapterModes)(UINT, D3DFORMAT, UINT, D3DDISPLAYMODE *) { return E_NOTIMPL; }
    STDMETHOD(GetAdapterDisplayMode)(UINT, D3DDISPLAYMODE *) { return E_NOTIMPL; }
    STDMETHOD(CheckDeviceType)(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, BOOL) { return E_NOTIMPL; }
    STDMETHOD(CheckDeviceFormat)(UINT, D3DDEVTYPE, D3DFORMAT, DWORD, D3DRESOURCETYPE, D3DFORMAT)
    {
        return E_NOTIMPL;
    }
    STDMETHOD(CheckDeviceMultiSampleType)(UINT, D3DDEVTYPE, D3DFORMAT, BOOL,
                                          D3DMULTISAMPLE_TYPE, DWORD *)
    {
        return E_NOTIMPL;
    }
    STDMETHOD(CheckDepthStencilMatch)(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT)
    {
        return E_NOTIMPL;
    }
    STDMETHOD(CheckDeviceFormatConversion)(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT)
    {
        return E_NOTIMPL;
    }
    STDMETHOD(GetDeviceCaps)(UINT, D3DDEVTYPE, D3DCAPS9 *caps)
    {
        capsreads++;
        // Code that used these values in spite of the error would see enormous texture limits and
        // miss the 256 the test expects.
        memset(caps, 0x5A, sizeof *caps);   /* what a failed call may leave */
        return D3DERR_NOTAVAILABLE;
    }
    STDMETHOD_(HMONITOR, GetAdapterMonitor)(UINT) { return NULL; }
    STDMETHOD(CreateDevice)(UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS *,
                            IDirect3DDevice9 **)
    {
        return E_NOTIMPL;
    }
};

// The size of the back buffer, the default bitmap and the render target. Drawn pixels and bitmap
// pixels can therefore be compared at the same coordinates.
#define SCREENW 128
#define SCREENH 64

/* One device for the suite, windowed with a back buffer of the test
   screen's size; the tests that need it skip when Direct3D is missing. */
class texturedevice : public ::testing::Test {
protected:
    static HWND window;
    static IDirect3D9 *d3d;
    static IDirect3DDevice9 *device;

    // The handles are copied into the statics because the helper object ends with this function.
    // When no device could be made, device stays null and the tests skip.
    static void SetUpTestSuite()
    {
        testdevice made;
        made.open("texturetestwindow", SCREENW, SCREENH);
        window = made.window;
        d3d = made.d3d;
        device = made.device;
    }

    static void TearDownTestSuite()
    {
        // Puts the helper together again from the three handles, so that its own close releases
        // what open made.
        testdevice made = {window, d3d, device};
        made.close();
        device = NULL;
        d3d = NULL;
        window = NULL;
    }

    videomode mode;
    // Points into mode and bitmap, so both must live as long as it does; changing the bitmap's
    // size means filling this in again, as screen() does.
    displaycontext context;
    std::vector<BYTE> bitmap;
    texturerecord record;

    void SetUp() override
    {
        // Skipping here leaves out the test body but not TearDown, which for that reason checks
        // the device too.
        if (!device)
            GTEST_SKIP() << "no Direct3D device here";
        logged.clear();
        printhook = logtostring;
        record = texturerecord{NULL, NULL, NULL};
        screen(SCREENW, SCREENH, D3DFMT_X8R8G8B8);
    }

    void TearDown() override
    {
        if (device) {
            // A result other than 0 means that a texture or buffer still has a reference
            // somewhere, so this check covers each test of the suite for leaks.
            EXPECT_EQ(0, releasetbl(&record)) << "nothing else holds the textures";
        }
        printhook = dbgprintf;
    }

    /* A screen of w x h filled with a fixed pseudo-random pattern. */
    void screen(int w, int h, D3DFORMAT format)
    {
        mode = videomode{w, h, format == D3DFMT_R5G6B5 ? 16 : 32, 60, (INT32)format, 0};
        // Rows of three bytes per pixel are padded to a multiple of four: a width of 5 takes 15
        // bytes and gets a stride of 16.
        int stride = (3 * w + 3) & ~3;
        bitmap.assign((size_t)stride * h, 0);
        // The seed is fixed, so each run draws the same picture and a wrong pixel can be
        // reproduced.
        unsigned state = 12345;
        for (BYTE &b : bitmap) {
            state = state * 1103515245u + 12345u;
            // Takes bits 16 to 23, because the low bits of such a generator repeat after a short
            // period.
            b = (BYTE)(state >> 16);
        }
        // Also clears the caps and the mark that they were read. Calls to fakecaps() and changes
        // to the context must therefore come after screen().
        memset(&context, 0, sizeof context);
        context.window = window;
        context.d3d = d3d;
        context.d3ddevice = device;
        context.mode = &mode;
        context.stride = stride;
        context.bits = bitmap.data();
    }

    /* The device's own caps with the texture caps and limits given. */
    void fakecaps(DWORD texturecaps, int maxw, int maxh)
    {
        ASSERT_EQ(S_OK, device->GetDeviceCaps(&context.caps));
        // The three bits are cleared before the wanted ones are set, so the real device's own
        // restrictions do not mix with those of the case.
        context.caps.TextureCaps =
            (context.caps.TextureCaps & ~(D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_SQUAREONLY
                                          | D3DPTEXTURECAPS_NONPOW2CONDITIONAL))
            | texturecaps;
        context.caps.MaxTextureWidth = maxw;
        context.caps.MaxTextureHeight = maxh;
        // Marks the caps as read, which keeps the code under test from replacing them with the
        // device's real ones.
        context.capsread = 1;
    }

    /* Width x height of each texture in the record, in list order. */
    std::vector<std::pair<UINT, UINT>> texturesizes()
    {
        std::vector<std::pair<UINT, UINT>> sizes;
        // Nodes without a readable texture count as 0 x 0 rather than being dropped, so a missing
        // texture shows up in the comparison.
        for (tblnode *n = record.texturelist; n; n = n->next) {
            D3DSURFACE_DESC desc = {};
            IDirect3DTexture9 *t = ((texturenode *)n)->texture;
            if (t && SUCCEEDED(t->GetLevelDesc(0, &desc)))
                sizes.push_back({desc.Width, desc.Height});
            else
                sizes.push_back({0, 0});
        }
        return sizes;
    }

    UINT vertexbytes()
    {
        D3DVERTEXBUFFER_DESC desc = {};
        if (!record.vertexbuffer
            || FAILED(((IDirect3DVertexBuffer9 *)record.vertexbuffer)->GetDesc(&desc)))
            return 0;
        // The format is checked along with the size, since the device interprets the bytes by it.
        EXPECT_EQ((DWORD)TEXTUREVERTEXFVF, desc.FVF);
        return desc.Size;
    }
};
HWND texturedevice::window;
IDirect3D9 *texturedevice::d3d;
IDirect3DDevice9 *texturedevice::device;

typedef std::vector<std::pair<UINT, UINT>> sizelist;

TEST_F(texturedevice, MakesATextureAndAQuadPerTile)
{
    const DWORD pow2 = D3DPTEXTURECAPS_POW2, square = D3DPTEXTURECAPS_SQUAREONLY;
    struct {
        const char *name;
        DWORD caps;
        int limit, screenw;
        RECT rect;
        // In creation order. The 40x20 case is cut into 32 and 8 across and 16 and 4 down, so the
        // upper row of two comes before the lower one.
        sizelist sizes;
    } cases[] = {
        {"600x100 power of two", pow2, 2048, 1024, {10, 0, 610, 100}, {{512, 128}, {128, 128}}},
        {"600x100 any size", 0, 2048, 1024, {10, 0, 610, 100}, {{600, 100}}},
        {"3000x100 on a 3840 screen", pow2, 2048, 3840, {0, 0, 3000, 100},
         {{2048, 128}, {2048, 128}}},
        {"square-only 100x40", square | pow2, 2048, 1024, {0, 0, 100, 40}, {{64, 64}, {64, 64}}},
        {"row by row from the top", pow2, 64, 1024, {0, 0, 40, 20},
         {{32, 16}, {8, 16}, {32, 4}, {8, 4}}},
    };
    for (const auto &c : cases) {
        screen(c.screenw, 128, D3DFMT_X8R8G8B8);
        fakecaps(c.caps, c.limit, c.limit);
        // A copy, because the call clamps the rectangle it is given to the screen.
        RECT rect = c.rect;
        logged.clear();
        EXPECT_EQ(S_OK, trianglesandtextures(0, &context, &record, &rect)) << c.name << logged;
        EXPECT_EQ(c.sizes, texturesizes()) << c.name;
        // One quad is six vertices of six floats, 6 * 24 = 144 bytes.
        EXPECT_EQ(c.sizes.size() * 144, vertexbytes()) << c.name;
        EXPECT_EQ("", logged) << c.name << ": no trace asked for";
        // Released within the loop, because textures left in the record would be taken for a
        // video's and the next case would get a single quad.
        EXPECT_EQ(0, releasetbl(&record)) << c.name;
    }
}

TEST_F(texturedevice, TraceLogsEachStep)
{
    fakecaps(D3DPTEXTURECAPS_POW2, 2048, 2048);
    RECT rect = {0, 0, 100, 40};
    ASSERT_EQ(S_OK, trianglesandtextures(1, &context, &record, &rect));
    EXPECT_EQ(0u, logged.find("trianglesandtextures entry: ")) << logged;
    // Both sides of 100x40 rounded up to a power of two. The next line has the cut: 40 becomes 32
    // and 8, while 100 stays in one tile of 128.
    EXPECT_NE(std::string::npos, logged.find("trianglesandtextures: 128 64\n")) << logged;
    EXPECT_NE(std::string::npos, logged.find("trianglesandtextures: 128 32 128 8\n")) << logged;
    EXPECT_NE(std::string::npos, logged.find("trianglesandtextures: m 1 n 2 sz.cx 100 sz.cy 40\n"))
        << logged;
    // The first vertex of the first tile: left 0 and bottom 32, each less half a pixel, with u 0
    // and v 1 at the lower edge.
    EXPECT_NE(std::string::npos, logged.find("trianglesandtextures: -0.5 31.5 0.0 1.0\n"))
        << logged;
}

TEST_F(texturedevice, EmptyRectangleMakesNothing)
{
    struct {
        const char *name;
        // Left and top are only raised to 0, right and bottom only lowered to the screen's size. A
        // rectangle wholly outside ends with its edges crossed, such as 138 to 128, and counts as
        // empty.
        RECT rect, clamped;
    } cases[] = {
        {"right of the screen", {SCREENW + 10, 0, SCREENW + 50, 20}, {SCREENW + 10, 0, SCREENW, 20}},
        {"above the screen", {-50, -50, -10, -10}, {0, 0, -10, -10}},
        {"no width", {20, 10, 20, 30}, {20, 10, 20, 30}},
        {"below the screen", {0, SCREENH, 10, SCREENH + 5}, {0, SCREENH, 10, SCREENH}},
    };
    for (const auto &c : cases) {
        RECT rect = c.rect;
        // Nothing to show is not an error, so the caller gets success and an untouched record.
        EXPECT_EQ(S_OK, trianglesandtextures(0, &context, &record, &rect)) << c.name;
        EXPECT_EQ(c.clamped.left, rect.left) << c.name;
        EXPECT_EQ(c.clamped.top, rect.top) << c.name;
        EXPECT_EQ(c.clamped.right, rect.right) << c.name;
        EXPECT_EQ(c.clamped.bottom, rect.bottom) << c.name;
        EXPECT_EQ(nullptr, record.texturelist) << c.name;
        EXPECT_EQ(nullptr, record.vertexbuffer) << c.name;
    }
}

TEST_F(texturedevice, FailedCapsReadMeans256Textures)
{
    failingd3d fake;
    screen(600, 300, D3DFMT_X8R8G8B8);
    // Only the caps source is replaced; the textures are still made on the real device.
    context.d3d = &fake;
    RECT rect = {0, 0, 600, 300};
    ASSERT_EQ(S_OK, trianglesandtextures(0, &context, &record, &rect)) << logged;
    EXPECT_EQ(0u, logged.find("GetDeviceCaps failed, assuming 256x256 textures\n")) << logged;
    for (const auto &s : texturesizes()) {
        EXPECT_LE(s.first, 256u);
        EXPECT_LE(s.second, 256u);
    }
    // 600 needs three tiles of at most 256 and 300 needs two, so six in all.
    EXPECT_EQ(6u, texturesizes().size());
    EXPECT_EQ(0, releasetbl(&record));
    // A second preparation with the same context. The failed read is remembered like a successful
    // one and not tried again.
    rect = RECT{0, 0, 10, 10};
    ASSERT_EQ(S_OK, trianglesandtextures(0, &context, &record, &rect));
    EXPECT_EQ(1, fake.capsreads) << "the caps are read once per display context";
}

TEST_F(texturedevice, VideoTexturesGetOneQuadOnly)
{
    IDirect3DTexture9 *video = NULL;
    ASSERT_EQ(S_OK, device->CreateTexture(128, 64, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &video,
                                          NULL));
    texturenode *node = (texturenode *)buildtbl(&record.texturelist, sizeof(texturenode));
    ASSERT_NE(nullptr, node);
    // The reference passes to the record, and TearDown's release is expected to drop it.
    node->texture = video;
    /* A vertex buffer from an earlier preparation is replaced, not leaked. */
    IDirect3DVertexBuffer9 *old = NULL;
    ASSERT_EQ(S_OK, device->CreateVertexBuffer(144, D3DUSAGE_WRITEONLY | D3DUSAGE_SOFTWAREPROCESSING,
                                               TEXTUREVERTEXFVF, D3DPOOL_DEFAULT, &old, NULL));
    // The extra reference keeps the old buffer alive after the record lets go of it. Its count
    // goes from 2 to 1 in the call, and the Release at the end must bring it to 0. While it lives,
    // the new buffer cannot get the same address.
    old->AddRef();
    record.vertexbuffer = old;
    RECT rect = {4, 4, 104, 54};
    ASSERT_EQ(S_OK, trianglesandtextures(0, &context, &record, &rect)) << logged;
    EXPECT_EQ(record.texturelist, (tblnode *)node);
    EXPECT_EQ(nullptr, node->next);
    EXPECT_EQ(144u, vertexbytes());
    EXPECT_NE((IUnknown *)old, record.vertexbuffer);
    EXPECT_EQ(0u, old->Release()) << "the earlier buffer was released";
}

TEST_F(texturedevice, UnknownFormatFails)
{
    // The texture itself can be made in this format; it is the pixel conversion that refuses it.
    // 21 in the message is the numeric value of the format.
    screen(SCREENW, SCREENH, D3DFMT_A8R8G8B8);
    RECT rect = {0, 0, 32, 32};
    EXPECT_EQ(D3DERR_WRONGTEXTUREFORMAT, trianglesandtextures(0, &context, &record, &rect));
    EXPECT_NE(std::string::npos, logged.find("unknown texture format 21\n")) << logged;
    EXPECT_EQ(1u, texturesizes().size()) << "the texture made stays for the release";
}

/* Draws the record as the present does into a render target of format and
   reads the target back. */
static std::vector<BYTE> drawandread(IDirect3DDevice9 *device, displaycontext *context,
                                     texturerecord *record, D3DFORMAT format, int *pitch)
{
    std::vector<BYTE> pixels;
    IDirect3DSurface9 *target = NULL, *copy = NULL, *previous = NULL;
    if (FAILED(device->CreateRenderTarget(SCREENW, SCREENH, format, D3DMULTISAMPLE_NONE, 0, TRUE,
                                          &target, NULL)))
        return pixels;
    // Returns a reference of its own, which has to be released after the target is put back.
    device->GetRenderTarget(0, &previous);
    device->SetRenderTarget(0, target);
    HRESULT hr = rendertrianglesandtextures(0, context, record, 0xFF000000);
    // The target is copied into a system-memory surface of the same size and format, as
    // GetRenderTargetData requires. If a step fails, the rest is passed over and the empty result
    // tells the caller.
    if (SUCCEEDED(hr)
        && SUCCEEDED(device->CreateOffscreenPlainSurface(SCREENW, SCREENH, format,
                                                         D3DPOOL_SYSTEMMEM, &copy, NULL))
        && SUCCEEDED(device->GetRenderTargetData(target, copy))) {
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(copy->LockRect(&locked, NULL, D3DLOCK_READONLY))) {
            *pitch = locked.Pitch;
            // Whole rows are taken with their padding, so the caller needs the pitch to find a
            // pixel.
            pixels.assign((BYTE *)locked.pBits, (BYTE *)locked.pBits + locked.Pitch * SCREENH);
            copy->UnlockRect();
        }
    }
    // The device is shared by the suite, so its earlier target is selected again before this one
    // is released.
    if (previous) {
        device->SetRenderTarget(0, previous);
        previous->Release();
    }
    if (copy)
        copy->Release();
    target->Release();
    return pixels;
}

TEST_F(texturedevice, DrawnTexturesEqualTheBitmap)
{
    const DWORD pow2 = D3DPTEXTURECAPS_POW2;
    struct {
        const char *name;
        D3DFORMAT format;
        DWORD caps;
        int maxw, maxh;
        // In the corner cases the rectangle is 28 wide from x = 100, but power-of-two textures add
        // up to 32 and reach x = 132, past the 128 columns of the bitmap. The copy has to stop at
        // the bitmap's edge.
        RECT rect;
    } cases[] = {
        {"many tiles", D3DFMT_X8R8G8B8, pow2, 32, 16, {5, 3, 75, 40}},
        {"tiles past the screen's corner", D3DFMT_X8R8G8B8, pow2, 32, 32,
         {100, 40, SCREENW, SCREENH}},
        {"one tile", D3DFMT_X8R8G8B8, 0, 4096, 4096, {7, 9, 120, 61}},
        {"16-bit many tiles", D3DFMT_R5G6B5, pow2, 32, 16, {5, 3, 75, 40}},
        {"16-bit past the corner", D3DFMT_R5G6B5, pow2, 32, 32, {100, 40, SCREENW, SCREENH}},
    };
    for (const auto &c : cases) {
        screen(SCREENW, SCREENH, c.format);
        fakecaps(c.caps, c.maxw, c.maxh);
        RECT rect = c.rect;
        ASSERT_EQ(S_OK, trianglesandtextures(0, &context, &record, &rect)) << c.name << logged;
        int pitch = 0;
        std::vector<BYTE> drawn = drawandread(device, &context, &record, c.format, &pitch);
        EXPECT_EQ(0, releasetbl(&record)) << c.name;
        // A failure rather than a skip, so a format that was not compared does not look like one
        // that passed.
        if (drawn.empty()) {
            ADD_FAILURE() << c.name << ": no render target of this format to read back";
            continue;
        }
        int wrong = 0;
        for (int y = c.rect.top; y < c.rect.bottom; y++)
            for (int x = c.rect.left; x < c.rect.right; x++) {
                // The bitmap covers the whole screen, so the offset uses screen coordinates and
                // not those within the rectangle.
                const BYTE *src = &bitmap[(size_t)y * context.stride + 3 * x];
                int b = src[0], g = src[1], r = src[2];
                unsigned got, want;
                if (c.format == D3DFMT_X8R8G8B8) {
                    const BYTE *p = &drawn[(size_t)y * pitch + 4 * x];
                    // The fourth byte is left out, as it carries no colour in this format.
                    got = p[0] | p[1] << 8 | p[2] << 16;
                    want = (unsigned)(b | g << 8 | r << 16);
                } else {
                    const BYTE *p = &drawn[(size_t)y * pitch + 2 * x];
                    got = p[0] | p[1] << 8;
                    // Written as divisions and products instead of shifts, independently of the
                    // conversion; it gives the same 0x51A2 as the table for its mixed colour.
                    want = (unsigned)(r / 8 * 2048 + g / 4 * 32 + b / 8);
                }
                // Each wrong pixel is counted but only the first five are reported, so a shifted
                // picture does not flood the output.
                if (got != want && wrong++ < 5)
                    ADD_FAILURE() << c.name << ": pixel " << x << "," << y << " is " << std::hex
                                  << got << ", the bitmap has " << want;
            }
        EXPECT_EQ(0, wrong) << c.name;
    }
}
