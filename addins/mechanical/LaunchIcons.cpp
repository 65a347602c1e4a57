/*
 * Draws the button's two square pictures in memory, so no image resource has to be loaded.
 */
#include "LaunchIcons.h"

namespace {

std::shared_ptr<const Mechalon::Picture> draw(int size)
{
    auto picture = std::make_shared<Mechalon::Picture>();
    picture->width = size;
    picture->height = size;
    // Pixels outside frame and dot keep this 0.
    picture->pixels.assign(std::size_t(size) * std::size_t(size), 0x00000000u);
    // Half a pixel off for even sizes: size 16 gives centre 7.5 and radius 4.8, size 32 gives 15.5
    // and 9.6.
    const double centre = (size - 1) / 2.0;
    const double radius = size * 0.3;
    for (int row = 0; row < size; ++row) {
        for (int column = 0; column < size; ++column) {
            const double dx = column - centre;
            const double dy = row - centre;
            // Rows lie one after another: row 2, column 3 at size 16 is index 35.
            std::uint32_t &pixel = picture->pixels[std::size_t(row) * std::size_t(size) + std::size_t(column)];
            if (row == 0 || column == 0 || row == size - 1 || column == size - 1)
                pixel = 0xFF3A3E41u; // frame
            else if (dx * dx + dy * dy <= radius * radius)
                pixel = 0xFFD0302Bu; // the recording dot
        }
    }
    return picture;
}

} // namespace

namespace LaunchIcons {

std::shared_ptr<const Mechalon::Picture> small()
{
    return draw(16);
}

std::shared_ptr<const Mechalon::Picture> large()
{
    return draw(32);
}

} // namespace LaunchIcons
