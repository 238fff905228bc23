// The lettering of a disc made by --new, drawn with the fonts Qt finds: the title's letters for
// the logo and the title and track list on the picture strip. Needs a QGuiApplication (the
// offscreen platform will do).
#pragma once

#include "DiscNew.h"

class TQtLettering final : public TDiscLettering {
public:
    // The title's letters in the system's bold face at 12 pixels, without smoothing; a title
    // wider than 160 pixels is cut short with an ellipsis.
    std::vector<std::string> TitleLetters(const std::string& title) override;
    // The title in bold, the track list in a small face after it on its line and on the lines
    // below, what does not fit cut short with an ellipsis.
    void WriteStrip(TPicture& strip, const TStripTextArea& area, const std::string& title,
                    const std::vector<std::string>& lines) override;
};
