// The lettering of a made disc with the fonts Qt finds: the title's letters as the logo's picture,
// and the title and the track list written into the strip's text area and nowhere else.
#include "AppSupport.h"
#include "DiscLettering.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The pixels of the strip that the lettering changed, and whether all lie in the area.
struct TChange {
    int Pixels = 0;
    int Outside = 0;
    int Bottom = -1; // the lowest row changed
};

TChange Changed(const TPicture& before, const TPicture& after, const TStripTextArea& area) {
    TChange change;
    for (int y = 0; y < before.Height(); ++y) {
        for (int x = 0; x < before.Width(); ++x) {
            const TRgba &a = before.At(x, y), &b = after.At(x, y);
            if (a.R == b.R && a.G == b.G && a.B == b.B) {
                continue;
            }
            ++change.Pixels;
            change.Bottom = y;
            if (x < area.Left || x > area.Right || y < area.Top || y > area.Bottom) {
                ++change.Outside;
            }
        }
    }
    return change;
}

std::vector<std::string> Listing(int count) {
    std::vector<std::string> lines;
    for (int i = 1; i <= count; ++i) {
        lines.push_back(std::to_string(i) + " Song of the Snow " + std::to_string(i));
    }
    return lines;
}

} // namespace

TEST(DiscLettering, TitleLettersAreARectangleAsWideAsTheTitleUpToTheirLimit) {
    appsupport::App();
    TQtLettering lettering;
    const struct {
        std::string Title;
        int Wider; // than the title before it: 1 wider, 0 the same (cut short), -1 narrower
    } cases[] = {
        {"I", 0},
        {"Winter EP", 1},
        {"Winter EP Winter EP", 1},
        {std::string(200, 'W'), 1},
        {std::string(400, 'W'), 0}, // both cut short at the same width
        {"夜の雪", -1},
    };
    std::size_t previous = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Title.substr(0, 20));
        const std::vector<std::string> rows = lettering.TitleLetters(c.Title);
        ASSERT_FALSE(rows.empty());
        const std::size_t width = rows.front().size();
        bool filled = false;
        for (const std::string& row : rows) {
            EXPECT_EQ(row.size(), width);
            EXPECT_EQ(row.find_first_not_of("#."), std::string::npos);
            filled = filled || row.find('#') != std::string::npos;
        }
        EXPECT_TRUE(filled);
        EXPECT_LE(width, 164u); // 160 and the margins
        if (c.Wider > 0) {
            EXPECT_GT(width, previous);
        } else if (c.Wider == 0 && previous > 0) {
            EXPECT_EQ(width, previous);
        } else if (c.Wider < 0) {
            EXPECT_LT(width, previous);
        }
        previous = width;
    }
}

TEST(DiscLettering, TheStripCarriesTheTitleAndTheListInItsTextAreaOnly) {
    appsupport::App();
    TQtLettering lettering;
    const TStripTextArea area;
    const TPicture ground = MadeStripGround();
    ASSERT_EQ(ground.Width(), 396);
    ASSERT_EQ(ground.Height(), 66);

    TChange last, one;
    for (int count : {0, 1, 5, 16}) {
        SCOPED_TRACE(count);
        TPicture strip = ground;
        lettering.WriteStrip(strip, area, "Winter EP", Listing(count));
        const TChange change = Changed(ground, strip, area);
        EXPECT_EQ(change.Outside, 0);
        EXPECT_GT(change.Pixels, 100); // the title at least
        // More entries write more, flowing onto the lines below, up to the area's bottom.
        if (count > 0) {
            EXPECT_GT(change.Pixels, last.Pixels);
        }
        if (count == 1) {
            one = change;
        }
        if (count == 16) {
            EXPECT_GT(change.Bottom, one.Bottom);
        }
        last = change;
    }
}
