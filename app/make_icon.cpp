// Build-time tool: writes the program icon as PNG files, one per size, into a folder.
#include <QDir>
#include <cstdio>

#include "app/icon.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTDIR SIZE...\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    for (int i = 2; i < argc; ++i) {
        const int size = QByteArray(argv[i]).toInt();
        if (size < 2 || !ProgramIcon(size).save(
                            out.filePath(QStringLiteral("zazudezizuzazir-%1.png").arg(size)))) {
            std::fprintf(stderr, "cannot write the %s px icon\n", argv[i]);
            return 1;
        }
    }
    return 0;
}
