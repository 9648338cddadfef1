#!/usr/bin/python3
# A Secret Service of the tests' own on the session bus: just enough of
# org.freedesktop.Secret for libsecret to store, look up and clear
# passwords in plain-session mode. It can be slow to take a password
# (--delay SECONDS, as a keyring asking the user a question) or refuse
# every one (--refuse). Prints "ready" once it owns its name.
import argparse
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

BUS_NAME = "org.freedesktop.secrets"
BASE = "/org/freedesktop/secrets"
COLLECTION = BASE + "/collection/login"
SERVICE_IFACE = "org.freedesktop.Secret.Service"
COLLECTION_IFACE = "org.freedesktop.Secret.Collection"
ITEM_IFACE = "org.freedesktop.Secret.Item"
PROPS_IFACE = "org.freedesktop.DBus.Properties"


class NotSupported(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.DBus.Error.NotSupported"


class Refused(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.DBus.Error.AccessDenied"


class Item(dbus.service.Object):
    def __init__(self, bus, path, store, label, attributes, secret):
        super().__init__(bus, path)
        self.path = path
        self.store = store
        self.label = label
        self.attributes = dict(attributes)
        self.secret = bytes(secret)

    def props(self):
        return {
            "Locked": dbus.Boolean(False),
            "Label": dbus.String(self.label),
            "Attributes": dbus.Dictionary(self.attributes, signature="ss"),
            "Created": dbus.UInt64(0),
            "Modified": dbus.UInt64(0),
        }

    @dbus.service.method(PROPS_IFACE, in_signature="ss", out_signature="v")
    def Get(self, iface, name):
        return self.props()[name]

    @dbus.service.method(PROPS_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, iface):
        return self.props() if iface in ("", ITEM_IFACE) else {}

    @dbus.service.method(ITEM_IFACE, in_signature="", out_signature="o")
    def Delete(self):
        self.store.items.pop(self.path, None)
        self.remove_from_connection()
        return dbus.ObjectPath("/")


class Collection(dbus.service.Object):
    SUPPORTS_MULTIPLE_OBJECT_PATHS = True

    def __init__(self, bus, store):
        super().__init__(bus, COLLECTION)
        # libsecret reaches the default collection through its alias path.
        self.add_to_connection(bus, BASE + "/aliases/default")
        self.bus = bus
        self.store = store

    def props(self):
        return {
            "Items": dbus.Array([dbus.ObjectPath(p) for p in self.store.items],
                                signature="o"),
            "Label": dbus.String("Login"),
            "Locked": dbus.Boolean(False),
            "Created": dbus.UInt64(0),
            "Modified": dbus.UInt64(0),
        }

    @dbus.service.method(PROPS_IFACE, in_signature="ss", out_signature="v")
    def Get(self, iface, name):
        return self.props()[name]

    @dbus.service.method(PROPS_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, iface):
        return self.props() if iface in ("", COLLECTION_IFACE) else {}

    @dbus.service.method(COLLECTION_IFACE, in_signature="a{sv}(oayays)b",
                         out_signature="oo", async_callbacks=("done", "fail"))
    def CreateItem(self, properties, secret, replace, done, fail):
        def answer():
            if self.store.refuse:
                fail(Refused("The keyring refused to keep the password"))
                return False
            label = str(properties.get(ITEM_IFACE + ".Label", ""))
            attrs = {str(k): str(v) for k, v in
                     properties.get(ITEM_IFACE + ".Attributes", {}).items()}
            for path, item in list(self.store.items.items()):
                if replace and item.attributes == attrs:
                    item.Delete()
            self.store.serial += 1
            path = "%s/i%d" % (COLLECTION, self.store.serial)
            self.store.items[path] = Item(self.bus, path, self.store, label,
                                          attrs, secret[2])
            done(dbus.ObjectPath(path), dbus.ObjectPath("/"))
            return False
        GLib.timeout_add(int(self.store.delay * 1000), answer)


class Service(dbus.service.Object):
    def __init__(self, bus, delay, refuse):
        super().__init__(bus, BASE)
        self.bus = bus
        self.delay = delay
        self.refuse = refuse
        self.items = {}
        self.serial = 0
        self.sessions = 0
        self.collection = Collection(bus, self)

    @dbus.service.method(PROPS_IFACE, in_signature="ss", out_signature="v")
    def Get(self, iface, name):
        return self.GetAll(iface)[name]

    @dbus.service.method(PROPS_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, iface):
        return {"Collections": dbus.Array([dbus.ObjectPath(COLLECTION)],
                                          signature="o")}

    @dbus.service.method(SERVICE_IFACE, in_signature="sv", out_signature="vo")
    def OpenSession(self, algorithm, value):
        if algorithm != "plain":
            raise NotSupported("only plain sessions here")
        self.sessions += 1
        return (dbus.String("", variant_level=1),
                dbus.ObjectPath("%s/session/s%d" % (BASE, self.sessions)))

    @dbus.service.method(SERVICE_IFACE, in_signature="s", out_signature="o")
    def ReadAlias(self, name):
        return dbus.ObjectPath(COLLECTION if name in ("default", "login") else "/")

    @dbus.service.method(SERVICE_IFACE, in_signature="a{ss}", out_signature="aoao")
    def SearchItems(self, attributes):
        wanted = {str(k): str(v) for k, v in attributes.items()}
        found = [dbus.ObjectPath(p) for p, item in self.items.items()
                 if all(item.attributes.get(k) == v for k, v in wanted.items())]
        return (dbus.Array(found, signature="o"), dbus.Array([], signature="o"))

    @dbus.service.method(SERVICE_IFACE, in_signature="ao", out_signature="aoo")
    def Unlock(self, objects):
        return (dbus.Array(objects, signature="o"), dbus.ObjectPath("/"))

    @dbus.service.method(SERVICE_IFACE, in_signature="aoo",
                         out_signature="a{o(oayays)}")
    def GetSecrets(self, items, session):
        out = {}
        for p in items:
            item = self.items.get(str(p))
            if item is not None:
                out[dbus.ObjectPath(p)] = dbus.Struct(
                    (session, dbus.ByteArray(b""), dbus.ByteArray(item.secret),
                     "text/plain"), signature="oayays")
        return dbus.Dictionary(out, signature="o(oayays)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--delay", type=float, default=0.0)
    parser.add_argument("--refuse", action="store_true")
    args = parser.parse_args()
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(BUS_NAME, bus, do_not_queue=True)
    service = Service(bus, args.delay, args.refuse)
    print("ready", flush=True)
    loop = GLib.MainLoop()
    loop.run()
    del name, service


if __name__ == "__main__":
    sys.exit(main())
