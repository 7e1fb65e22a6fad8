"""Compares what an independent reader (pffexport or readpst) writes out of
a source archive and out of the PST converted from it.

    pst_readers_check.py pffexport SOURCE_EXPORT OUTPUT_EXPORT
    pst_readers_check.py readpst SOURCE_DIR OUTPUT_DIR

Both sides are read the same way: mail folders below the folder where the
mail starts, the message count per folder, and per message the subject,
sender, recipients, date, read state, body and file attachments (names and
bytes). The conversion carries a message attached to a message as a mail
file of its own: both are compared by the attached message's subject.
Prints one line per difference and exits 1 when there is any."""
import email
import email.policy
import email.utils
import pathlib
import re
import sys


def decode_text(data):
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return data.decode("cp1252", errors="replace")


CHARSET = re.compile(r"""charset=["']?[\w:.-]+""", re.IGNORECASE)


def comparable_body(text):
    """Bodies are carried as UTF-8: the charset a document declares says so
    afterwards (rewritten, or added when there was none)."""
    return CHARSET.sub("charset=utf-8", text).replace('<meta charset="utf-8">', "")


def mail_root(folders):
    """The folder where the mail starts: the top when it holds messages or
    when not exactly one top-level folder holds mail."""
    if folders.get((), []):
        return ()
    tops = {path[0] for path, messages in folders.items() if path and messages}
    return (tops.pop(),) if len(tops) == 1 else ()


def relative(folders):
    root = mail_root(folders)
    return {path[len(root):]: messages for path, messages in folders.items()
            if messages and path[:len(root)] == root}


# ---- pffexport -------------------------------------------------------------

HEADER_LINE = re.compile(r"^([A-Za-z ]+):\s*(.*)$")


def pff_headers(text):
    fields = {}
    for line in text.splitlines():
        m = HEADER_LINE.match(line)
        if m and m.group(1) not in fields:
            fields[m.group(1)] = m.group(2).strip()
    return fields


def pff_recipients(text):
    people = []
    for block in text.split("\n\n"):
        fields = pff_headers(block)
        if fields.get("Display name") or fields.get("Email address"):
            people.append((fields.get("Display name", ""), fields.get("Email address", ""),
                           fields.get("Recipient type", "")))
    return people


def attached_message(subject):
    return ("attached message", str(subject or "").strip())


def attached_file(name, data):
    """A mail file attachment as the attached message it holds."""
    if name.lower().endswith(".eml"):
        return attached_message(email.message_from_bytes(data, policy=email.policy.default).get("Subject", ""))
    return (name, data)


def pff_message(folder):
    headers = pff_headers(decode_text((folder / "OutlookHeaders.txt").read_bytes()))
    body = ""
    for name in ("Message.html", "Message.txt"):
        if (folder / name).exists():
            body = comparable_body(decode_text((folder / name).read_bytes()).rstrip("\0"))
            break
    recipients = folder / "Recipients.txt"
    attachments = []
    if (folder / "Attachments").is_dir():
        for f in sorted((folder / "Attachments").iterdir(), key=lambda p: int(p.name.split("_")[0]) if "_" in p.name and p.name.split("_")[0].isdigit() else 0):
            if f.is_file():
                attachments.append(attached_file(f.name.split("_", 1)[1] if "_" in f.name else f.name, f.read_bytes()))
            elif (f / "Message00001" / "OutlookHeaders.txt").is_file():
                inner = pff_headers(decode_text((f / "Message00001" / "OutlookHeaders.txt").read_bytes()))
                attachments.append(attached_message(inner.get("Subject", "")))
    flags = headers.get("Flags", "")
    return {
        "subject": headers.get("Subject", ""),
        "sender": (headers.get("Sender name", ""), headers.get("Sender email address", "")),
        "recipients": pff_recipients(decode_text(recipients.read_bytes())) if recipients.exists() else [],
        # The conversion keeps times to the second.
        "date": re.sub(r"\.\d+", "", headers.get("Delivery time") or headers.get("Client submit time", "")),
        "read": "(Read" in flags or ", Read" in flags,
        "body": body,
        "attachments": attachments,
    }


def pff_folders(export):
    folders = {}
    for folder in sorted(p for p in export.rglob("*") if p.is_dir()):
        if re.fullmatch(r"Message\d+", folder.name) and "Attachments" not in folder.parts[len(export.parts):]:
            path = folder.parent.relative_to(export).parts
            folders.setdefault(tuple(path), []).append(pff_message(folder))
    return relative(folders)


# ---- readpst ----------------------------------------------------------------

def eml_body(message):
    for kind in ("text/html", "text/plain"):
        for part in message.walk():
            if part.get_content_type() == kind and not part.get_filename():
                return comparable_body(part.get_content().rstrip("\0"))
    return ""


def eml_attachments(message):
    out = []
    inside = set()  # the parts of attached messages
    for part in message.walk():
        if id(part) in inside:
            continue
        if part.get_content_type() == "message/rfc822":
            inner = part.get_payload(0) if part.is_multipart() else None
            out.append(attached_message(inner.get("Subject", "") if inner is not None else ""))
            if inner is not None:
                inside.update(id(p) for p in inner.walk())
            continue
        if part.get_content_maintype() == "multipart":
            continue
        # readpst adds a message's RTF body as an attachment of its own.
        if part.get_filename() == "rtf-body.rtf":
            continue
        if part.get_filename():
            out.append(attached_file(part.get_filename(), part.get_payload(decode=True) or b""))
    return out


# The headers readpst writes from a message's properties; any other header
# comes from the internet headers stored with the message.
OWN_HEADERS = {"status", "from", "subject", "to", "cc", "date", "mime-version", "content-type",
               "content-transfer-encoding"}


def eml_message(path):
    message = email.message_from_bytes(path.read_bytes(), policy=email.policy.default)
    date = message.get("Date")
    return {
        "subject": str(message.get("Subject", "")),
        "sender": email.utils.parseaddr(str(message.get("From", "")))[1],
        "to": str(message.get("To", "")),
        "headers": any(k.lower() not in OWN_HEADERS for k in message.keys()),
        "date": email.utils.parsedate_to_datetime(str(date)).timestamp() if date else None,
        "read": "R" in str(message.get("Status", "")),
        "body": eml_body(message),
        "attachments": eml_attachments(message),
    }


def readpst_folders(top):
    folders = {}
    for path in sorted(top.rglob("*.eml"), key=lambda p: (p.parent, int(p.stem) if p.stem.isdigit() else 0)):
        m = eml_message(path)
        # Items readpst cannot classify come out as empty messages.
        if not m["subject"] and not m["body"] and not m["attachments"]:
            continue
        folders.setdefault(path.parent.relative_to(top).parts, []).append(m)
    return relative(folders)


# ---- comparison -------------------------------------------------------------

def compare(kind, source, output):
    problems = []
    if set(source) != set(output):
        problems.append(f"mail folders {sorted(source)} != {sorted(output)}")
    for path in sorted(set(source) & set(output)):
        a, b = source[path], output[path]
        where = "/".join(path) or "(top)"
        if len(a) != len(b):
            problems.append(f"{where}: {len(b)} messages, source has {len(a)}")
            continue
        for i, (x, y) in enumerate(zip(a, b)):
            keys = ["subject", "read", "body", "attachments"]
            if kind == "pffexport" or not x["headers"]:
                keys.append("sender")
            for key in keys:
                if x[key] != y[key]:
                    problems.append(f"{where}[{i}] {key}: {str(y[key])[:80]!r} != {str(x[key])[:80]!r}")
            if kind == "pffexport":
                if x["date"] != y["date"]:
                    problems.append(f"{where}[{i}] date: {y['date']!r} != {x['date']!r}")
                # A recipient keeps its internet address: an Exchange (X.500)
                # address of the source gives way to it.
                def people(rs, source):
                    return [(n, e if not source or "@" in e else None, t) for n, e, t in rs]
                got = [(n, e if "@" in e or not e else None, t) for n, e, t in y["recipients"]]
                want = people(x["recipients"], True)
                if len(got) != len(want) or any(w[0] != g[0] or w[2] != g[2] or (w[1] is not None and w[1] != g[1])
                                                for w, g in zip(want, got)):
                    problems.append(f"{where}[{i}] recipients: {y['recipients']!r} != {x['recipients']!r}")
            elif not x["headers"]:
                # readpst shows the submit time; the converted message keeps
                # one time (delivery, else submit) as both. From, To and Date
                # of a message with stored internet headers come from those.
                if x["date"] is not None and (y["date"] is None or abs(x["date"] - y["date"]) > 120):
                    problems.append(f"{where}[{i}] date: {y['date']} != {x['date']}")
                if x["to"] != y["to"]:
                    problems.append(f"{where}[{i}] to: {y['to']!r} != {x['to']!r}")
    return problems


def main():
    kind, source, output = sys.argv[1], pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
    read = pff_folders if kind == "pffexport" else readpst_folders
    a, b = read(source), read(output)
    problems = compare(kind, a, b)
    for p in problems:
        print(p)
    print(f"{kind}: {sum(len(m) for m in a.values())} source messages in {len(a)} folders, "
          f"{sum(len(m) for m in b.values())} converted in {len(b)}")
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
