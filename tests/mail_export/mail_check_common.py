"""What the two read-back checks share: walking a parsed message for its
attachments, their bytes, and running a check over a folder of files."""
import base64
import email
import email.policy
import json
import pathlib


def attachment_parts(message):
    """Attachment parts in order; an attached message counts as one."""
    if message.get_content_type() == "message/rfc822":
        yield message
    elif message.is_multipart():
        for sub in message.get_payload():
            yield from attachment_parts(sub)
    elif message.get_content_disposition() in ("attachment", "inline", None) and message.get_filename() is not None:
        yield message


def inner_attachments(message):
    """The attachment parts below the message itself."""
    return [p for p in attachment_parts(message) if p is not message]


def part_bytes(part):
    """The bytes a part carries; an attached message as its own text."""
    if part.get_content_type() != "message/rfc822":
        return part.get_payload(decode=True) or b""
    inner = part.get_payload()
    inner = inner[0] if isinstance(inner, list) else inner
    if str(part.get("content-transfer-encoding", "")).lower() == "base64":
        # A base64 attached message is read as the body of a message
        # without header: that body is the encoded text.
        return base64.b64decode(inner.get_payload())
    return inner.as_bytes(policy=email.policy.compat32.clone(linesep="\r\n", max_line_length=0))


def same_message(got, expected):
    """Both texts parsed and written out again the same way: equal when
    they carry the same headers and parts (nested messages included)."""
    flat = email.policy.compat32.clone(linesep="\r\n", max_line_length=0)
    a = email.message_from_bytes(got, policy=email.policy.compat32)
    b = email.message_from_bytes(expected, policy=email.policy.compat32)
    return a.as_bytes(policy=flat) == b.as_bytes(policy=flat)


def compare_attachments(got, expected, problems):
    """`got` parts against the written list of {"name", "data" (base64)}."""
    if len(got) != len(expected):
        problems.append(f"{len(got)} attachments read, {len(expected)} written")
    for part, want in zip(got, expected):
        data = base64.b64decode(want["data"])
        if part.get_filename() != want["name"]:
            problems.append(f"attachment name {part.get_filename()!r} != {want['name']!r}")
        payload = part_bytes(part)
        if part.get_content_type() == "message/rfc822":
            if not same_message(payload, data):
                problems.append(f"attached message {want['name']!r} differs")
        elif payload != data:
            problems.append(f"attachment {want['name']!r}: {len(payload)} bytes read, {len(data)} written")


def run_checks(folder, pattern, check):
    """Runs check(path, expected) -> problems over the files; the exit status."""
    files = sorted(pathlib.Path(folder).glob(pattern))
    failed = 0
    for path in files:
        expected = json.loads(path.with_suffix(".json").read_text(encoding="utf-8"))
        problems = check(path, expected)
        for p in problems:
            print(f"{path.name}: {p}")
        failed += bool(problems)
    print(f"{len(files)} files read, {failed} with problems")
    return 1 if failed or not files else 0
