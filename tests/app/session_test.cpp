// A long session of renders, zooms, Resets and size changes on the real window: memory
// stays flat, the memo grows by exactly three lines per Start, no error dialog appears.
#include <QCheckBox>
#include <QPlainTextEdit>

#include "window_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
// From the AddressSanitizer runtime; GCC ships no header for it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace {

using testing_support::ModalAnswerer;

size_t AllocatedBytes() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;  // heap in use plus mmapped blocks (large pictures)
#endif
}

void chooseSize(TForm1& w, int index) {
    // As a user's pick: the list's index changes, then its change event runs.
    w.CmbBoxAufloesung->setItemIndex(index);
    emit w.CmbBoxAufloesung->activated(index);
}

TEST_F(WindowTest, LongSessionKeepsMemoryFlatAndReportsEveryStart) {
    ModalAnswerer boxes;
    window->EditMaxit->setText("60");
    int starts = 0;
    size_t warm = 0;
    constexpr int kRounds = 40;
    for (int round = 0; round < kRounds; ++round) {
        const int index = round % 10;
        chooseSize(*window, index);
        ASSERT_EQ(surface::BackBuffer.size(), window->PaintBox1->size());
        window->CheckBoxFarbe->setChecked(round % 2 == 1);
        start();
        ++starts;
        const QSize size = window->PaintBox1->size();
        drag(QPoint(size.width() / 4, size.height() / 4),
             QPoint(size.width() * 3 / 4, size.height() * 3 / 4));
        start();
        ++starts;
        QTest::mouseClick(window->btnReset, Qt::LeftButton);
        window->EditMaxit->setText("60");
        // Compare like with like: the same size at the end of each pass through the list.
        if (round == 9) warm = AllocatedBytes();
    }
    const size_t end = AllocatedBytes();
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(" | ").toStdString();
    EXPECT_EQ(memoLines().size(), 3 * starts);
    // Four more passes through all ten sizes may cost the memo's lines, not pictures: a
    // single leaked picture of the largest size is 6.7 MB.
    EXPECT_LT(static_cast<long>(end) - static_cast<long>(warm), 2L << 20)
        << "warm " << warm << " end " << end;
}

}  // namespace
