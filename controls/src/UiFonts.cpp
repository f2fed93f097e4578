/*
 * Creates fonts from a requested face name, substituting an installed family when that face is
 * missing. An installed face is used as it is, a missing Song face becomes a Chinese family, and
 * other missing faces become the system's general font.
 */
#include "controls/UiFonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace {

QString GeneralFamily() {
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

// An installed face with Chinese glyphs, Song (serif) faces first as the nearest to SimSun.
QString ChineseFamily() {
    static const char* const kPreferred[] = {
        "SimSun",
        "NSimSun",
        "Noto Serif CJK SC",
        "AR PL UMing CN",
        "Noto Sans CJK SC",
        "Source Han Sans SC",
        "WenQuanYi Micro Hei",
        "WenQuanYi Zen Hei",
    };
    const QStringList installed = QFontDatabase::families();
    for (const char* name : kPreferred) {
        const QString family = QString::fromLatin1(name);
        if (installed.contains(family, Qt::CaseInsensitive)) {
            return family;
        }
    }
    // None of the preferred names is installed: take the first family that supports simplified
    // Chinese, or the general font if there is none.
    const QStringList chinese = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    return chinese.isEmpty() ? GeneralFamily() : chinese.front();
}

bool IsSongFace(const QString& face) {
    static const QStringList kSong = {QStringLiteral("宋体"), QStringLiteral("SimSun"),
                                      QStringLiteral("新宋体"), QStringLiteral("NSimSun")};
    return kSong.contains(face, Qt::CaseInsensitive);
}

} // namespace

QString ResolveFontFamily(const QString& face) {
    if (QFontDatabase::hasFamily(face)) {
        return face;
    }
    if (IsSongFace(face)) {
        // Looked up once and kept for the life of the process, so fonts installed later are not
        // noticed.
        static const QString chinese = ChineseFamily();
        return chinese;
    }
    return GeneralFamily();
}

QFont MakeUiFont(const QString& face, qreal pointSize, bool bold) {
    QFont font(ResolveFontFamily(face));
    // A size of zero or less leaves QFont's default size in place.
    if (pointSize > 0) {
        font.setPointSizeF(pointSize);
    }
    font.setBold(bold);
    return font;
}
