#include "image/picture.h"

void FreePicture(Picture *picture)
{
    delete[] picture->pixels;
    picture->pixels = nullptr;
    picture->width = picture->height = 0;
}

// Products are formed in 64 bits so that any box is safe; below 65536 a side
// they equal the 32-bit ones.
void FitImageToBox(uint32_t imageWidth, uint32_t imageHeight, uint32_t boxWidth,
                   uint32_t boxHeight, uint32_t *fittedWidth, uint32_t *fittedHeight)
{
    uint64_t w, h;
    if (imageWidth <= boxWidth && imageHeight <= boxHeight) {
        w = imageWidth;
        h = imageHeight;
    } else {
        const uint64_t widthBound = static_cast<uint64_t>(boxWidth) * imageHeight / imageWidth;
        if (widthBound <= boxHeight) {
            w = boxWidth;
            h = widthBound;
        } else {
            w = static_cast<uint64_t>(boxHeight) * imageWidth / imageHeight;
            h = boxHeight;
        }
    }
    // A sliver of an image still gets one row or column.
    *fittedWidth = w == 0 ? 1 : static_cast<uint32_t>(w);
    *fittedHeight = h == 0 ? 1 : static_cast<uint32_t>(h);
}

size_t RgbImageBytes(uint32_t width, uint32_t height)
{
    if (width == 0 || height == 0 || width > SIZE_MAX / 3 / height)
        return 0;
    return static_cast<size_t>(width) * 3 * height;
}
