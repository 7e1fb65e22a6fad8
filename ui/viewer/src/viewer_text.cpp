/*
 * Turns raw mail store values into what the viewer shows: folder icons and labels, sender, size
 * and date texts, and a check for archive paths. The icon lookup trims and lower-cases the folder
 * name and compares it with a built-in table of names in many languages, treating the table
 * entries the same way. Dates pass through FileTimeToUnix before they are formatted in local time.
 * The functions keep no state between calls except the name table and a character locale, both
 * created on first use.
 */
#include "ui/viewer_text.h"

#include <clocale>
#include <cstdio>
#include <ctime>
#include <cwctype>
#include <locale.h>
#include <wctype.h>

#include <vector>

#include "platform/strings.h"

namespace vt_ui {
namespace {

// Several groups may carry the same icon number; the lookup treats them as one longer list. The
// names point to string literals, so nothing has to be freed.
struct IconGroup {
    int icon;
    std::vector<const wchar_t*> names;
};

// Root names first, then the groups of each kind in order.
const std::vector<IconGroup>& IconGroups() {
    // Built on the first call and then shared, so the returned reference stays valid for later
    // callers. The first match wins, so a name listed under two icons would get the earlier one.
    // Entries that differ only in case, such as "Postvak IN" and "Postvak in", lead to the same
    // result.
    static const std::vector<IconGroup> groups = {
        {0, {L"IPM_SUBTREE", L"NON_IPM_SUBTREE", L"Top of Personal Folders", L"Top of Outlook data file",
             L"Personal Folders", L"Outlook Data File", L"Root - Mailbox", L"Root - Public", L"Root - Public Folders",
             L"Root"}},
        {0, {L"Mailbox", L"Public Folders", L"Корень", L"Корень - Общие", L"Корень - Почтовый ящик", L"Личные папки",
             L"Файл данных Outlook", L"Общие папки", L"Почтовый ящик", L"Persönliche Ordner"}},
        {0, {L"Öffentliche Ordner", L"Dossiers personnels", L"Dossiers publics", L"Carpetas personales",
             L"Carpetas públicas", L"Cartelle personali", L"Cartelle pubbliche", L"Pastas particulares",
             L"Pastas públicas", L"Persoonlijke mappen"}},
        {0, {L"Openbare mappen", L"Foldery osobiste", L"Foldery publiczne", L"Kişisel Klasörler", L"Ortak Klasörler"}},
        {1, {L"Inbox", L"In Box", L"Incoming", L"Входящие", L"Папка входящих", L"Вхідні", L"Posteingang", L"Eingang",
             L"Postvak IN", L"Postvak in"}},
        {1, {L"Boîte de réception", L"Réception", L"Bandeja de entrada", L"Entrada", L"Recibidos", L"Posta in arrivo",
             L"In arrivo", L"Caixa de entrada", L"Skrzynka odbiorcza", L"Odebrane"}},
        {1, {L"Gelen Kutusu", L"Gelen", L"Inkorgen", L"Inkorg", L"Beérkezett üzenetek", L"Bejövő üzenetek",
             L"Mesaje primite", L"Primite", L"收件箱", L"收件匣"}},
        {1, {L"علبة الوارد", L"البريد الوارد", L"صندوق ورودی"}},
        {2, {L"Sent Items", L"Sent", L"Sent Mail", L"Sent Messages", L"Outbox", L"Отправленные",
             L"Отправленные элементы", L"Исходящие", L"Надіслані", L"Надіслані елементи"}},
        {2, {L"Вихідні", L"Gesendete Elemente", L"Gesendete Objekte", L"Gesendet", L"Postausgang", L"Verzonden items",
             L"Verzonden", L"Postvak UIT", L"Postvak uit", L"Éléments envoyés"}},
        {2, {L"Messages envoyés", L"Envoyés", L"Boîte d'envoi", L"Elementos enviados", L"Enviados", L"Correo enviado",
             L"Bandeja de salida", L"Posta inviata", L"Elementi inviati", L"Inviati"}},
        {2, {L"Posta in uscita", L"Itens enviados", L"Correio enviado", L"Caixa de saída", L"Elementy wysłane",
             L"Wysłane", L"Skrzynka nadawcza", L"Gönderilmiş Öğeler", L"Gönderilenler", L"Giden Kutusu"}},
        {2, {L"Skickat", L"Skickade objekt", L"Utkorgen", L"Utkorg", L"Elküldött elemek", L"Elküldöttek",
             L"Postázandó üzenetek", L"Elemente trimise", L"Mesaje trimise", L"Trimise"}},
        {2, {L"已发送邮件", L"已发送", L"发件箱", L"العناصر المرسلة", L"البريد المرسل", L"علبة الصادر", L"ارسال شده",
             L"صندوق خروجی"}},
        {3, {L"Deleted Items", L"Deleted Messages", L"Deleted", L"Trash", L"Bin", L"Recycle Bin", L"Удаленные",
             L"Удалённые", L"Удаленные элементы", L"Удалённые элементы"}},
        {3, {L"Корзина", L"Видалені", L"Видалені елементи", L"Кошик", L"Gelöschte Elemente", L"Gelöschte Objekte",
             L"Gelöscht", L"Papierkorb", L"Verwijderde items", L"Verwijderd"}},
        {3, {L"Prullenbak", L"Éléments supprimés", L"Messages supprimés", L"Supprimés", L"Corbeille",
             L"Elementos eliminados", L"Eliminados", L"Papelera", L"Posta eliminata", L"Elementi eliminati"}},
        {3, {L"Eliminati", L"Cestino", L"Itens excluídos", L"Itens eliminados", L"Excluídos", L"Lixeira", L"Lixo",
             L"Elementy usunięte", L"Usunięte", L"Kosz"}},
        {3, {L"Silinmiş Öğeler", L"Silinenler", L"Çöp Kutusu", L"Borttaget", L"Borttagna objekt", L"Papperskorgen",
             L"Papperskorg", L"Törölt elemek", L"Töröltek", L"Kuka"}},
        {3, {L"Elemente șterse", L"Mesaje șterse", L"Șterse", L"Coș de gunoi", L"已删除邮件", L"已删除", L"垃圾桶",
             L"回收站", L"العناصر المحذوفة", L"المحذوفات"}},
        {3, {L"المهملات", L"حذف شده", L"زباله\u200cدان"}},
        {4, {L"Drafts", L"Draft", L"Черновики", L"Черновик", L"Чернетки", L"Entwürfe", L"Entwurf", L"Concepten",
             L"Concept", L"Brouillons"}},
        {4, {L"Brouillon", L"Borradores", L"Borrador", L"Bozze", L"Bozza", L"Rascunhos", L"Rascunho",
             L"Wersje robocze", L"Kopie robocze", L"Szkice"}},
        {4, {L"Taslaklar", L"Taslak", L"Utkast", L"Piszkozatok", L"Piszkozat", L"Ciorne", L"Schițe", L"草稿",
             L"草稿箱", L"المسودات"}},
        {4, {L"مسودات", L"پیش\u200cنویس\u200cها", L"پیش\u200cنویس"}},
        {5, {L"Junk E-mail", L"Junk Email", L"Junk E-Mail", L"Junk Mail", L"Junk", L"Spam", L"Bulk Mail", L"Bulk",
             L"Нежелательная почта", L"Спам"}},
        {5, {L"Небажана пошта", L"Junk-E-Mail", L"Junk-Email", L"Werbung", L"Ongewenste e-mail",
             L"Ongewenste E-mail", L"Ongewenst", L"Courrier indésirable", L"Indésirables", L"Pourriel"}},
        {5, {L"Correo no deseado", L"Correo electrónico no deseado", L"No deseado", L"Posta indesiderata",
             L"Indesiderata", L"Lixo eletrônico", L"Lixo eletrónico", L"Correio electrónico não solicitado",
             L"Wiadomości-śmieci", L"Wiadomosci-smieci"}},
        {5, {L"Niechciane", L"Gereksiz E-posta", L"İstenmeyen E-posta", L"İstenmeyen", L"Skräppost", L"Levélszemét",
             L"Mesaje nedorite", L"Nedorite", L"垃圾邮件", L"البريد غير الهام"}},
        {5, {L"بريد غير مرغوب", L"هرزنامه"}},
    };
    return groups;
}

// Narrows the half-open range from b to e from both ends. For a blank string b meets e at the end,
// and substr then returns an empty string. Spaces inside the text are kept. What counts as a space
// follows the current C locale, not the one from UnicodeCtype.
std::wstring Trim(const std::wstring& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::iswspace(static_cast<wint_t>(s[b]))) ++b;
    while (e > b && std::iswspace(static_cast<wint_t>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Gives a locale with Unicode letter rules without changing the process locale. It is created once
// and kept for the life of the process, so callers must not free it. If the system has no
// "C.UTF-8" the result is null, and callers must check for that.
locale_t UnicodeCtype() {
    static locale_t loc = [] {
        locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        return l;
    }();
    return loc;
}

}  // namespace

// Maps one character to one character, so the length never changes. Without the locale only A to Z
// are lowered: "INBOX" still becomes "inbox", but "ВХОДЯЩИЕ" stays as it is and no longer matches
// "Входящие".
std::wstring LowerAllLetters(const std::wstring& text) {
    std::wstring out = text;
    const locale_t loc = UnicodeCtype();
    for (wchar_t& c : out) {
        if (loc != static_cast<locale_t>(0))
            c = static_cast<wchar_t>(::towlower_l(static_cast<wint_t>(c), loc));
        else if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return out;
}

// Compares whole names, not parts: " INBOX " is trimmed and lowered to "inbox" and gives 1, while
// "Inbox 2" finds nothing and gives 0. That 0 is also the icon of the root names, so callers
// cannot tell an unknown folder from a root. Each call walks the table and lowers its names again
// until one matches.
int FolderIconIndex(const std::wstring& name) {
    const std::wstring key = LowerAllLetters(Trim(name));
    for (const IconGroup& g : IconGroups())
        for (const wchar_t* n : g.names)
            if (LowerAllLetters(Trim(n)) == key) return g.icon;
    return 0;
}

bool IsArchivePath(const std::wstring& path) {
    // Searching for the dot and the slash together finds whichever comes last, so a dot in a
    // directory name is not taken for an extension. "/old.pst/mail" stops at the slash and is
    // rejected; "/mail/Old.PST" stops at the dot and yields ".pst".
    const std::size_t dot = path.find_last_of(L"./");
    if (dot == std::wstring::npos || path[dot] != L'.') return false;
    const std::wstring ext = platform::AsciiLower(path.substr(dot));
    return ext == L".pst" || ext == L".ost";
}

std::wstring FolderLabel(const std::wstring& name, int messageCount) {
    // A negative count means that no number is to be shown. Zero is a real count and gives "Name
    // (0)".
    if (messageCount < 0) return name;
    return name + L" (" + std::to_wstring(messageCount) + L")";
}

std::wstring SenderText(const std::string& name, const std::string& address) {
    const std::wstring n = platform::Utf8ToWide(name), a = platform::Utf8ToWide(address);
    // The angle brackets appear only when both parts exist. Otherwise the part that is present
    // stands alone, and two empty parts give an empty text.
    if (!n.empty() && !a.empty()) return n + L" <" + a + L">";
    return n.empty() ? a : n;
}

std::wstring SizeText(std::uint32_t bytes) {
    char buf[64];
    // The largest unit is tested first, so the last branch is left with 1024 up to 1048575 bytes.
    // For example 1023 gives "1023 B", 1536 gives "1.5 KB" and 1572864 gives "1.5 MB". The decimal
    // sign follows the current C locale.
    if (bytes >= 1048576u)
        std::snprintf(buf, sizeof buf, "%.1f MB", bytes / 1048576.0);
    else if (bytes < 1024u)
        std::snprintf(buf, sizeof buf, "%u B", bytes);
    else
        std::snprintf(buf, sizeof buf, "%.1f KB", bytes / 1024.0);
    return platform::Utf8ToWide(buf);
}

// A file time counts 100-nanosecond steps from 1601, and 11644473600 is the number of seconds from
// then to 1970. Dividing first drops the part below a second and makes the value small enough for
// the signed type, so times before 1970 come out negative. 116444736000000000 gives 0.
std::int64_t FileTimeToUnix(std::uint64_t fileTime) {
    return static_cast<std::int64_t>(fileTime / 10000000ull) - 11644473600ll;
}

// Reverses FileTimeToUnix for whole seconds; fractions dropped there do not come back. The input
// must not lie before 1601, that is below -11644473600, because a negative sum would wrap to a
// huge unsigned value.
std::uint64_t UnixToFileTime(std::int64_t seconds) {
    return static_cast<std::uint64_t>(seconds + 11644473600ll) * 10000000ull;
}

std::wstring DateText(std::uint64_t fileTime) {
    // Zero stands for a missing date and gives an empty text; without this test it would be shown
    // as a date around the start of 1601.
    if (fileTime == 0) return {};
    const std::time_t t = static_cast<std::time_t>(FileTimeToUnix(fileTime));
    std::tm local{};
    // The _r form fills the caller's own struct instead of a shared one, and returns null when the
    // year cannot be represented.
    if (::localtime_r(&t, &local) == nullptr) return {};
    char buf[64];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as "2024-01". Padding with
    // zeros, largest unit first, makes these texts sort by time for four-digit years.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour, local.tm_min);
    return platform::Utf8ToWide(buf);
}

}  // namespace vt_ui
