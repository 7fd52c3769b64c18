// One real window per test, shown on the offscreen platform, with a fresh view state.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWindow>
#include <memory>

#include "app/uMandelbrot.h"
#include "render/render.h"
#include "render/render_testing.h"
#include "support/gui.h"
#include "surface/surface.h"
#include "surface/surface_testing.h"

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // What lives for the whole program starts as at the program's start.
        render::ResetForTest();
        surface::ResetForTest();
        window = std::make_unique<TForm1>();
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QApplication::setActiveWindow(window.get());
        // Qt drops a move to where the mouse already is, which an earlier test may have
        // left over the picture: start outside the window.
        QTest::mouseMove(window->windowHandle(), QPoint(-20, -20));
    }
    void TearDown() override { window.reset(); }

    // Clicks Start and waits for nothing: the click returns when the picture is done.
    void start() { QTest::mouseClick(window->btnStart, Qt::LeftButton); }

    // Writes the view texts as the program would (decimal commas become the user's
    // separator); they count from the next Start.
    void setView(const char* xa, const char* xe, const char* ya, const char* ye,
                 const char* maxit = "500") {
        window->Editxa->setText(local(xa));
        window->Editxe->setText(local(xe));
        window->Editya->setText(local(ya));
        window->Editye->setText(local(ye));
        window->EditMaxit->setText(QString::fromLatin1(maxit));
    }

    // The mouse over the picture, through the window system like a user's; positions are
    // picture pixels and may lie outside the picture.
    QWindow* handle() const { return window->windowHandle(); }
    QPoint inWindow(QPoint p) const { return window->PaintBox1->mapTo(window.get(), p); }
    void press(QPoint p, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = {}) {
        QTest::mousePress(handle(), button, modifiers, inWindow(p));
    }
    void release(QPoint p, Qt::MouseButton button = Qt::LeftButton,
                 Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseRelease(handle(), button, modifiers, inWindow(p));
    }
    // Carries whatever buttons the test holds down.
    void moveTo(QPoint p) { QTest::mouseMove(handle(), inWindow(p)); }
    void drag(QPoint from, QPoint to) {
        press(from);
        moveTo(to);
        release(to);
    }

    QStringList memoLines() const {
        const QString text = window->Memo1->toPlainText();
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }

    // What the picture area shows, as the user sees it.
    QImage shown() const { return window->PaintBox1->screen(); }

    static QString local(const char* text) { return DefaultViewText(text); }

    std::unique_ptr<TForm1> window;
};

inline QRgb rgbAt(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }

inline bool allWhite(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (rgbAt(image, x, y) != 0xFFFFFF) return false;
    return true;
}
