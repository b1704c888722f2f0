/*
 * Maps each Picture to its embedded PNG bytes in one of two sizes, decodes them through
 * juce::ImageCache, and draws them stretched into a rectangle. drawPicture reads the context's
 * physical pixel scale and passes it on, so the same call uses the double-size bytes on dense
 * screens.
 */
#include "style/Pictures.h"

#include <BinaryData.h>

namespace lumvarella
{
namespace
{
    struct PictureData
    {
        const char* data;
        int size;
    };

    PictureData getData (Picture picture, bool doubleSize)
    {
        using namespace BinaryData;

        switch (picture)
        {
            case Picture::background:  return doubleSize ? PictureData { background_2x_png, background_2x_pngSize }
                                                         : PictureData { background_png, background_pngSize };
            case Picture::logo:        return doubleSize ? PictureData { logo_2x_PNG, logo_2x_PNGSize }
                                                         : PictureData { logo_PNG, logo_PNGSize };
            case Picture::checkCircle: return doubleSize ? PictureData { check_circle_2x_png, check_circle_2x_pngSize }
                                                         : PictureData { check_circle_png, check_circle_pngSize };
            case Picture::dropdown:    return doubleSize ? PictureData { dropdown_2x_png, dropdown_2x_pngSize }
                                                         : PictureData { dropdown_png, dropdown_pngSize };
            case Picture::tick:        return doubleSize ? PictureData { tick_2x_png, tick_2x_pngSize }
                                                         : PictureData { tick_png, tick_pngSize };
        }

        // Reached only for an enum value with no case above, and gives no data.
        return { nullptr, 0 };
    }
} // namespace

juce::Image getPicture (Picture picture, float scale)
{
    // The double-size bytes are chosen from scale 1.5 upward, so 1.25 draws the normal picture
    // stretched and 2.0 draws the large one.
    const auto data = getData (picture, scale >= 1.5f);
    // juce::ImageCache keeps decoded images, so repeated draws need not decode the bytes again.
    return juce::ImageCache::getFromMemory (data.data, data.size);
}

void drawPicture (juce::Graphics& g, Picture picture, juce::Rectangle<float> destination)
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto image = getPicture (picture, scale);

    // High-quality resampling keeps stretched pictures smooth when the destination is not the
    // picture's own size.
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (image, destination, juce::RectanglePlacement::stretchToFit);
}

} // namespace lumvarella
