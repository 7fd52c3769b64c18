/*
 * Turns the window's texts into a view, rethrowing each parse failure with the field it came from.
 */
#include "app/view_texts.h"

#include "input/numeric.h"

namespace app {

namespace {

double ReadReal(ViewField field, const std::string& text, char separator) {
    try {
        return input::StartTextToReal(text, separator);
    } catch (const platform::Error& e) {
        throw ViewTextError(field, e);
    }
}

}  // namespace

void ReadView(const ViewTexts& texts, char separator, int32_t nx, int32_t ny, bool colour,
              render::ViewState& v) {
    try {
        v.maxit = input::StartTextToInteger(texts.maxit);
    } catch (const platform::Error& e) {
        throw ViewTextError(ViewField::Maxit, e);
    }
    v.nx = nx;
    v.ny = ny;
    // If xe is no number, v already holds the new maxit, size and xa, but its old xe, ya and ye.
    v.xa = ReadReal(ViewField::Xa, texts.xa, separator);
    v.xe = ReadReal(ViewField::Xe, texts.xe, separator);
    v.ya = ReadReal(ViewField::Ya, texts.ya, separator);
    v.ye = ReadReal(ViewField::Ye, texts.ye, separator);
    // Runs outside any try, so its errors carry no field.
    render::DeriveView(v, colour);
}

}  // namespace app
