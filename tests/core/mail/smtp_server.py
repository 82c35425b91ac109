#!/usr/bin/python3
"""Loopback SMTP server for the mail tests.

Listens on a free port of 127.0.0.1 (or on --port, for a server started
again where it was) and prints that port as its first line. Every delivered
message is written to the folder as N.eml (the raw DATA) and N.json
(envelope, login and the message as a standard parser reads it), numbered on
from the messages already there.
AUTH LOGIN and PLAIN are checked against --user/--password; CRAM-MD5 is
checked here by recomputing the HMAC-MD5 digest of the challenge. Mailboxes
of the domain refused.example.org do not exist: their RCPT gets 550.
"""

import argparse
import asyncio
import email
import email.policy
import hmac
import json
import os
import ssl
import sys
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

LIFETIME_SECONDS = 120  # never outlive a test that forgot to stop us

# aiosmtpd warns about its own use of a deprecated field on every login.
warnings.filterwarnings("ignore", message="Session.login_data")


class Handler:
    def __init__(self, folder, user, password):
        self.folder = folder
        self.user = user.encode()
        self.password = password.encode()
        self.count = 0
        while os.path.exists(os.path.join(folder, "%d.json" % (self.count + 1))):
            self.count += 1

    def authenticate(self, server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == self.user
              and auth_data.password == self.password)
        return AuthResult(success=ok, handled=False, auth_data=auth_data)

    async def auth_CRAM__MD5(self, server, args):
        challenge = b"<1896.697170952@dorvex-test>"
        answer = await server.challenge_auth(challenge)
        if not isinstance(answer, bytes) or b" " not in answer:
            return AuthResult(success=False, handled=False)
        user, digest = answer.rsplit(b" ", 1)
        expected = hmac.new(self.password, challenge, "md5").hexdigest().encode()
        ok = user == self.user and hmac.compare_digest(digest, expected)
        return AuthResult(success=ok, handled=False, auth_data=LoginPassword(user, b""))

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower().endswith("@refused.example.org"):
            return "550 5.1.1 Mailbox unknown"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, str(self.count))
        message = email.message_from_bytes(envelope.content, policy=email.policy.default)
        login = getattr(session.auth_data, "login", None)
        record = {
            "helo": session.host_name,
            "extended": session.extended_smtp,
            "tls": server.transport.get_extra_info("ssl_object") is not None,
            "login": login.decode() if isinstance(login, bytes) else None,
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "headers": list(message.keys()),
            "from": str(message["From"]),
            "to": str(message["To"]),
            "reply_to": str(message["Reply-To"]),
            "subject": str(message["Subject"]),
            "date": str(message["Date"]),
            "charset": message.get_content_charset(),
            "body": message.get_content(),
        }
        with open(base + ".eml", "wb") as f:
            f.write(envelope.content)
        # The .json appears last: its presence means the message is complete.
        with open(base + ".tmp", "w", encoding="utf-8") as f:
            json.dump(record, f)
        os.replace(base + ".tmp", base + ".json")
        return "250 OK delivered"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True)
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default="")
    parser.add_argument("--security", choices=["none", "starttls", "tls"], default="none")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()

    context = None
    if args.security != "none":
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)

    handler = Handler(args.folder, args.user, args.password)
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)

    def factory():
        return SMTP(handler, hostname="dorvex-test", loop=loop, authenticator=handler.authenticate,
                    # With TLS from the first byte aiosmtpd does not know the
                    # session is encrypted; only STARTTLS can be required.
                    auth_require_tls=args.security == "starttls",
                    tls_context=context if args.security == "starttls" else None)

    server = loop.run_until_complete(loop.create_server(
        factory, "127.0.0.1", args.port, ssl=context if args.security == "tls" else None))
    print(server.sockets[0].getsockname()[1], flush=True)
    loop.call_later(LIFETIME_SECONDS, loop.stop)
    loop.run_forever()


if __name__ == "__main__":
    sys.exit(main())
