// The view from the texts of the window's edits, as Start reads them. The command line
// reads its numbers once, in its parser, and derives the view from them by the same
// render::DeriveView.
#pragma once

#include <cstdint>
#include <string>

#include "platform/error.h"
#include "render/render.h"

namespace app {

struct ViewTexts {
    std::string maxit, xa, xe, ya, ye;
};

// The texts in the order they are read.
enum class ViewField { Maxit, Xa, Xe, Ya, Ye };

// A text that is no number. what() is the window's message, e.g. "\"abc\" is an invalid
// float"; field() says which text it was.
class ViewTextError : public platform::Error {
  public:
    ViewTextError(ViewField field, const platform::Error& error)
        : platform::Error(error), field_(field) {}
    ViewField field() const { return field_; }

  private:
    ViewField field_;
};

// Stores maxit, the picture size and the four bounds into v in this order, each as soon as
// it is read (the reals with the given decimal separator), then derives the view. A text
// that is no number throws ViewTextError and leaves the values before it stored; the
// derivation throws platform::Error as render::DeriveView does.
void ReadView(const ViewTexts& texts, char separator, int32_t nx, int32_t ny, bool colour,
              render::ViewState& v);

}  // namespace app
