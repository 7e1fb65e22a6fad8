#!/usr/bin/env python3
"""Reads written EML files back with Python's standard email package.

Usage: eml_python_check.py DIR

DIR holds NAME.eml files, each with NAME.json beside it:
  {"subject": text or null, "attachments": [{"name": text, "data": base64}]}
Checks that each file parses without structural defects, that every line
is at most 998 bytes, that the subject decodes as expected (when given) and
that every attachment comes back with its name and its exact bytes.
Prints one line per problem and exits 1 when there was any.
"""
import base64
import email
import email.errors
import email.policy
import json
import pathlib
import sys

STRUCTURAL = (
    email.errors.StartBoundaryNotFoundDefect,
    email.errors.CloseBoundaryNotFoundDefect,
    email.errors.FirstHeaderLineIsContinuationDefect,
    email.errors.MisplacedEnvelopeHeaderDefect,
    email.errors.MissingHeaderBodySeparatorDefect,
    email.errors.MultipartInvariantViolationDefect,
    email.errors.InvalidMultipartContentTransferEncodingDefect,
    email.errors.NoBoundaryInMultipartDefect,
    email.errors.InvalidBase64PaddingDefect,
    email.errors.InvalidBase64CharactersDefect,
    email.errors.InvalidBase64LengthDefect,
)


def attachment_parts(message):
    """Attachment parts in order; an attached message counts as one."""
    if message.get_content_type() == "message/rfc822":
        yield message
    elif message.is_multipart():
        for sub in message.get_payload():
            yield from attachment_parts(sub)
    elif message.get_content_disposition() in ("attachment", "inline") and message.get_filename() is not None:
        yield message


def part_bytes(part):
    if part.get_content_type() == "message/rfc822":
        inner = part.get_payload()
        inner = inner[0] if isinstance(inner, list) else inner
        return inner.as_bytes(policy=email.policy.compat32.clone(linesep="\r\n", max_line_length=0))
    return part.get_payload(decode=True)


def same_message(got, expected):
    a = email.message_from_bytes(got, policy=email.policy.compat32)
    b = email.message_from_bytes(expected, policy=email.policy.compat32)
    return a.items() == b.items() and a.get_payload() == b.get_payload()


def check(eml_path):
    problems = []
    raw = eml_path.read_bytes()
    spec = json.loads(eml_path.with_suffix(".json").read_text(encoding="utf-8"))
    for number, line in enumerate(raw.split(b"\r\n"), 1):
        if len(line) > 998:
            problems.append(f"line {number} has {len(line)} bytes")
        if b"\n" in line or b"\r" in line:
            problems.append(f"line {number} holds a bare CR or LF")
    message = email.message_from_bytes(raw, policy=email.policy.default)
    for part in message.walk():
        for defect in part.defects:
            if isinstance(defect, STRUCTURAL):
                problems.append(f"{part.get_content_type()}: {type(defect).__name__}")
    if spec.get("subject") is not None and str(message.get("subject", "")) != spec["subject"]:
        problems.append(f"subject {str(message.get('subject'))!r} != {spec['subject']!r}")
    got = [p for p in attachment_parts(message) if p is not message]
    expected = spec.get("attachments", [])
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
            problems.append(f"attachment {want['name']!r}: {len(payload or b'')} bytes read, {len(data)} written")
    return problems


def main():
    folder = pathlib.Path(sys.argv[1])
    files = sorted(folder.glob("*.eml"))
    failed = 0
    for eml_path in files:
        problems = check(eml_path)
        for p in problems:
            print(f"{eml_path.name}: {p}")
        failed += bool(problems)
    print(f"{len(files)} files read, {failed} with problems")
    return 1 if failed or not files else 0


if __name__ == "__main__":
    sys.exit(main())
