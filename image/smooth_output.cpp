/*
 * Sizes, allocates and hands over the fitted RGB image that the smooth decoders fill, and converts
 * decoded samples to RGB rows. A decoder calls SmoothFit, may count SmoothBytes against its memory
 * budget, then calls SmoothStart and feeds rows to the scaler. SmoothFinish moves the image into
 * the Picture only if the scaler reports done. SmoothDiscard is the shared cleanup.
 */
#include "image/smooth_output.h"

#include <string.h>

#include <new>

int SmoothFit(SmoothOutput *output, uint32_t pictureWidth, uint32_t pictureHeight,
              uint32_t boxWidth, uint32_t boxHeight, const Budgets *budgets)
{
    // Zeroed first, so a failure at any later step leaves an output that SmoothDiscard can take.
    memset(output, 0, sizeof *output);
    if (pictureWidth == 0 || pictureHeight == 0 || boxWidth == 0 || boxHeight == 0)
        return 0;
    FitImageToBox(pictureWidth, pictureHeight, boxWidth, boxHeight, &output->width,
                  &output->height);
    const size_t bytes = RgbImageBytes(output->width, output->height);
    // RgbImageBytes returns 0 when the size overflows size_t, so such a fit fails here as well.
    return bytes != 0 && bytes <= budgets->decodeOutput;
}

uint64_t SmoothBytes(AreaAxis columns, AreaAxis rows)
{
    // The scaler's accumulators are counted as one 32-bit and two 64-bit values for each channel
    // of targetCount + 1 columns.
    const uint64_t samples = (static_cast<uint64_t>(columns.targetCount) + 1) * 3;
    return static_cast<uint64_t>(columns.targetCount) * rows.targetCount * 3 +
           static_cast<uint64_t>(columns.sourceCount) * 3 +
           (static_cast<uint64_t>(columns.sourceCount) + rows.sourceCount) * sizeof(AreaSpan) +
           samples * (sizeof(uint32_t) + 2 * sizeof(uint64_t));
}

int SmoothStart(SmoothOutput *output, AreaAxis columns, AreaAxis rows)
{
    output->image = new (std::nothrow) unsigned char[RgbImageBytes(output->width, output->height)];
    output->row = new (std::nothrow) unsigned char[static_cast<size_t>(columns.sourceCount) * 3];
    if (!output->image || !output->row ||
        !AreaScalerStart(&output->scaler, columns, rows, output->image)) {
        // Frees whichever of the three allocations succeeded.
        SmoothDiscard(output);
        return 0;
    }
    return 1;
}

int SmoothFinish(SmoothOutput *output, Picture *picture)
{
    // The image is moved, not copied, and nulled below so that SmoothDiscard leaves it alone.
    int done = output->image && AreaScalerDone(&output->scaler);
    if (done) {
        picture->pixels = output->image;
        picture->width = output->width;
        picture->height = output->height;
        output->image = nullptr;
    }
    SmoothDiscard(output);
    return done;
}

void SmoothDiscard(SmoothOutput *output)
{
    AreaScalerFree(&output->scaler);
    delete[] output->image;
    delete[] output->row;
    output->image = nullptr;
    output->row = nullptr;
}

void GrayToRgb(const unsigned char *gray, uint32_t count, unsigned char *rgb)
{
    for (uint32_t i = 0; i < count; i++, rgb += 3)
        rgb[0] = rgb[1] = rgb[2] = gray[i];
}

void RgbaOverWhite(const unsigned char *rgba, uint32_t count, unsigned char *rgb)
{
    for (uint32_t i = 0; i < count; i++, rgba += 4, rgb += 3) {
        // The +127 rounds to nearest: alpha 0 gives (65025 + 127) / 255 = 255, pure white, and
        // alpha 255 gives back the colour unchanged.
        const unsigned alpha = rgba[3], white = 255 * (255 - alpha) + 127;
        rgb[0] = static_cast<unsigned char>((rgba[0] * alpha + white) / 255);
        rgb[1] = static_cast<unsigned char>((rgba[1] * alpha + white) / 255);
        rgb[2] = static_cast<unsigned char>((rgba[2] * alpha + white) / 255);
    }
}

void CmykToRgb(const unsigned char *cmyk, uint32_t count, int inverted, unsigned char *rgb)
{
    // Each channel is its light times black's light, rounded: with no cyan ink (255) and black at
    // 128, red is (255*128+127)/255 = 128.
    for (uint32_t i = 0; i < count; i++, cmyk += 4, rgb += 3) {
        unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        // Now each value is how much light passes: 255 is no ink.
        rgb[0] = static_cast<unsigned char>((c * k + 127) / 255);
        rgb[1] = static_cast<unsigned char>((m * k + 127) / 255);
        rgb[2] = static_cast<unsigned char>((y * k + 127) / 255);
    }
}
