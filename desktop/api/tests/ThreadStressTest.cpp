#include "tessaline/Attribute.h"
#include "tessaline/AttributeList.h"
#include "tessaline/Image.h"
#include "tessaline/String.h"
#include "tessaline/Variant.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cwchar>
#include <latch>
#include <thread>
#include <vector>

using namespace Tessaline;

// Values built on one thread are copied, read and dropped on others, as
// when a host thread builds a waypoint that the library's own threads copy
// and serialise. Run under the sanitizers, a count that is not atomic or a
// table without a lock shows up as a double free, a leak or a wrong text.
TEST(ThreadStress, SharedValuesSurviveCopiesOnManyThreads)
{
    const unsigned int pixel = 0xABCDEF;
    const String sharedText(L"shared across threads \U0001F600");
    const Variant sharedVariant(L"variant text");
    const Variant sharedRect(Rectangle(1, 2, 3, 4));
    const Image sharedImage(createBitmap(1, 1, &pixel));
    const Variant sharedPicture(sharedImage);
    Attribute *sharedAttribute = Attribute::create(L"Camera", Variant(PointF(1, 2)));
    sharedAttribute->addSubattribute(L"CameraName", sharedVariant);

    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    std::atomic<int> failures{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            std::vector<String> texts;
            std::vector<Variant> variants;
            std::vector<Image> images;
            for (int round = 0; round < kRounds; ++round) {
                texts.push_back(sharedText);
                variants.push_back(sharedVariant);
                variants.push_back(sharedRect);
                variants.push_back(sharedPicture);
                images.push_back(sharedImage);
                // The wide form is made lazily, once per buffer.
                if (std::wcscmp(static_cast<const wchar_t *>(texts.back()), L"shared across threads \U0001F600") != 0)
                    ++failures;
                if (variants[variants.size() - 3].toString() != L"variant text")
                    ++failures;
                if (variants.back().toImage().asHBITMAP() != sharedImage.asHBITMAP())
                    ++failures;
                if (round % 64 == t) {
                    Attribute *copy = sharedAttribute->clone();
                    if (copy->subattributes()->at(0)->value().toString() != L"variant text")
                        ++failures;
                    Attribute::destroy(copy);
                }
                if (round % 100 == 99) {
                    // Drop in an order unlike the order of copying.
                    texts.clear();
                    while (!variants.empty())
                        variants.erase(variants.begin() + static_cast<long>(variants.size() / 2));
                    images.clear();
                }
            }
        });
    }
    go = true;
    for (std::thread &thread : threads)
        thread.join();
    Attribute::destroy(sharedAttribute);

    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(sharedText == L"shared across threads \U0001F600");
    EXPECT_EQ(sharedRect.toRectangle().height, 4);
    int width = 0;
    EXPECT_TRUE(getBitmapSize(sharedImage.asHBITMAP(), &width, nullptr));
    EXPECT_EQ(width, 1);
}

// The last copies of one value dropped at the same moment on many threads:
// exactly one of them must free it.
TEST(ThreadStress, LastCopiesDroppedTogetherFreeOnce)
{
    constexpr int kThreads = 8;
    for (int round = 0; round < 50; ++round) {
        std::vector<Variant> copies;
        std::vector<Image> images;
        {
            const Variant value(L"dropped together");
            const Image image(createBitmap(1, 1, nullptr));
            for (int t = 0; t < kThreads; ++t) {
                copies.push_back(value);
                images.push_back(image);
            }
        }
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                copies[static_cast<size_t>(t)].clear();
                images[static_cast<size_t>(t)] = Image();
            });
        }
        for (std::thread &thread : threads)
            thread.join();
    }
}
