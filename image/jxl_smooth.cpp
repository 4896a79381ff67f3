// A JPEG XL picture through libjxl: the first frame as shown (an animation's
// first, its layers composed), turned as the file says, composed over white
// and area-averaged into the box.
//
// libjxl takes its input piece by piece and keeps what it has not finished
// with, so the file streams through a small window. The image header comes
// first and is checked against the budgets before the library allocates
// anything of the picture's size; the file may then bring what the decode
// leaves of the memory budget.
//
// libjxl 0.7 cannot decode an arbitrary picture at a reduced size (its DC
// image and a preview are neither exact averages nor always there), so the
// picture is decoded whole and then averaged.
#include <jxl/decode.h>
#include <stdint.h>
#include <string.h>

#include <new>

#include "image/smooth_decode.h"
#include "image/smooth_output.h"
#include "platform/shared_library.h"

namespace {

// libjxl's calls, through a table: the library and what it brings are
// loaded at the first JPEG XL cover, not at every start of the command.
#define JXL_CALLS(X) X(JxlDecoderCloseInput) X(JxlDecoderCreate) X(JxlDecoderDestroy) X(JxlDecoderGetBasicInfo) X(JxlDecoderImageOutBufferSize) X(JxlDecoderProcessInput) X(JxlDecoderReleaseInput) X(JxlDecoderSetImageOutBuffer) X(JxlDecoderSetInput) X(JxlDecoderSetUnpremultiplyAlpha) X(JxlDecoderSubscribeEvents)

struct JxlCalls {
    JXL_CALLS(FOLIOSCOPE_SHARED_CALL_FIELD)
};

// The calls, or null when the library cannot be loaded.
const JxlCalls *Jxl()
{
    static JxlCalls table;
    static const bool loaded = [] {
        void *library = OpenSharedLibrary(FOLIOSCOPE_JXL_SONAME);
        JxlCalls *calls = &table;
        if (!library)
            return false;
        JXL_CALLS(FOLIOSCOPE_SHARED_CALL_FIND)
        return true;
    }();
    return loaded ? &table : nullptr;
}

const size_t kWindowBytes = 65536;

// What libjxl 0.7 holds besides our output, per pixel and channel: a float
// or 32-bit frame for most pictures; a lossy (XYB) one with extra channels
// such as alpha takes a slower path that holds about three times as much
// (measured: up to 3.5 bytes a sample in the first case, 10.5 in the
// second). The header does not tell a modular picture coded with the
// squeeze transform (responsive or lossy modular files), which measured
// about 9 bytes a sample: such a file may pass the estimate.
const uint64_t kFrameBytesPerSample = 4;
const uint64_t kLossyExtraBytesPerSample = 12;

struct Window {
    unsigned char *data = nullptr;
    size_t held = 0, capacity = 0;
    ~Window() { delete[] data; }
};

// Makes room for more input after the `kept` bytes libjxl has not used (a
// few at most: it copies what it cannot finish yet); 0 when the window would
// pass `limit` or memory runs out.
int MakeRoom(Window *window, size_t kept, uint64_t limit)
{
    memmove(window->data, window->data + window->held - kept, kept);
    window->held = kept;
    if (kept < window->capacity)
        return 1;
    if ((uint64_t)window->capacity * 2 > limit)
        return 0;
    unsigned char *grown = new (std::nothrow) unsigned char[window->capacity * 2];
    if (!grown)
        return 0;
    memcpy(grown, window->data, kept);
    delete[] window->data;
    window->data = grown;
    window->capacity *= 2;
    return 1;
}

// One row of the output buffer as RGB.
const unsigned char *RgbRow(const unsigned char *pixels, uint32_t width, uint32_t channels,
                            unsigned char *rgb)
{
    switch (channels) {
    case 1: GrayToRgb(pixels, width, rgb); return rgb;
    case 4: RgbaOverWhite(pixels, width, rgb); return rgb;
    default: return pixels;
    }
}

}  // namespace

int DecodeJxlSmooth(ImageSource *source, uint32_t boxWidth, uint32_t boxHeight,
                    const Budgets *budgets, Picture *picture)
{
    const JxlCalls *lib = Jxl();
    if (!lib)
        return 0;
    if (budgets->decodeMemory <= kWindowBytes)
        return 0;
    // No parallel runner: libjxl runs on this thread alone, as the desktop
    // runs a worker per core.
    JxlDecoder *decoder = lib->JxlDecoderCreate(nullptr);
    if (!decoder)
        return 0;
    Window window;
    window.data = new (std::nothrow) unsigned char[kWindowBytes];
    window.capacity = kWindowBytes;
    if (!window.data ||
        lib->JxlDecoderSubscribeEvents(decoder, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
        lib->JxlDecoderSetUnpremultiplyAlpha(decoder, JXL_TRUE) != JXL_DEC_SUCCESS) {
        lib->JxlDecoderDestroy(decoder);
        return 0;
    }

    // libjxl's copy of what it has not finished with is the file at most: it
    // may take what the window leaves of the budget until the header is read,
    // and what the decode leaves after.
    uint64_t fileLimit = budgets->decodeMemory - kWindowBytes, fileRead = 0;
    bool ended = false;
    uint32_t width = 0, height = 0, channels = 0;
    JxlPixelFormat format = {0, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    unsigned char *pixels = nullptr;
    int done = 0;
    for (bool going = true; going;) {
        switch (lib->JxlDecoderProcessInput(decoder)) {
        case JXL_DEC_NEED_MORE_INPUT: {
            const size_t kept = window.held ? lib->JxlDecoderReleaseInput(decoder) : 0;
            if (ended || kept > window.held || !MakeRoom(&window, kept, fileLimit)) {
                going = false;
                break;
            }
            size_t want = window.capacity - window.held;
            if (want > fileLimit - fileRead)
                want = (size_t)(fileLimit - fileRead);
            // One byte past the limit tells a file that does not fit.
            const size_t got = ImageSourceRead(source, window.data + window.held, want);
            fileRead += got;
            window.held += got;
            ended = got < want;
            if (!ended && fileRead == fileLimit) {
                unsigned char probe;
                if (ImageSourceRead(source, &probe, 1) != 0) {
                    going = false;
                    break;
                }
                ended = true;
            }
            if (lib->JxlDecoderSetInput(decoder, window.data, window.held) != JXL_DEC_SUCCESS) {
                going = false;
                break;
            }
            if (ended)
                lib->JxlDecoderCloseInput(decoder);
            break;
        }
        case JXL_DEC_BASIC_INFO: {
            JxlBasicInfo info;
            if (lib->JxlDecoderGetBasicInfo(decoder, &info) != JXL_DEC_SUCCESS) {
                going = false;
                break;
            }
            const uint64_t pixelCount = (uint64_t)info.xsize * info.ysize;
            if (pixelCount == 0 || pixelCount > budgets->decodePixels) {
                going = false;
                break;
            }
            channels = info.alpha_bits ? 4 : info.num_color_channels == 1 ? 1 : 3;
            const uint64_t samples = (uint64_t)info.num_color_channels + info.num_extra_channels;
            const uint64_t perSample = !info.uses_original_profile && info.num_extra_channels
                                           ? kLossyExtraBytesPerSample
                                           : kFrameBytesPerSample;
            // Ours: the output buffer and the window.
            const uint64_t decodeBytes = pixelCount * (samples * perSample + channels) + window.capacity;
            if (decodeBytes >= budgets->decodeMemory) {
                going = false;
                break;
            }
            fileLimit = budgets->decodeMemory - decodeBytes;
            if (fileRead > fileLimit) {
                going = false;
                break;
            }
            // libjxl turns the picture as the file says, and describes it turned.
            width = info.xsize;
            height = info.ysize;
            format.num_channels = channels;
            break;
        }
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
            size_t bytes = 0;
            if (pixels || lib->JxlDecoderImageOutBufferSize(decoder, &format, &bytes) != JXL_DEC_SUCCESS ||
                bytes != (size_t)width * height * channels) {
                going = false;
                break;
            }
            pixels = new (std::nothrow) unsigned char[bytes];
            if (!pixels || lib->JxlDecoderSetImageOutBuffer(decoder, &format, pixels, bytes) != JXL_DEC_SUCCESS)
                going = false;
            break;
        }
        case JXL_DEC_FULL_IMAGE: {
            // The first frame is all we show.
            going = false;
            SmoothOutput output;
            if (!SmoothFit(&output, width, height, boxWidth, boxHeight, budgets) ||
                !SmoothStart(&output, PlainAxis(width, output.width), PlainAxis(height, output.height)))
                break;
            const size_t rowBytes = (size_t)width * channels;
            for (uint32_t y = 0; y < height; y++)
                AreaScalerAddRow(&output.scaler, RgbRow(pixels + rowBytes * y, width, channels, output.row));
            done = SmoothFinish(&output, picture);
            break;
        }
        default:
            // An error, or the end of a file that showed no frame.
            going = false;
            break;
        }
    }
    lib->JxlDecoderDestroy(decoder);
    delete[] pixels;
    return done;
}
