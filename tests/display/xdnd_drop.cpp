// Drops one file on an X window as a file manager does, through the XDND protocol:
//   xdnd_drop WINDOW PATH
// Enter, position over the window's middle, wait for the target's status, drop, answer its
// request for text/uri-list with file://PATH, wait for its finish. Exit 0 when the target
// accepted and finished the drop; 1 with a message otherwise (time-outs 10 s each).
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// main sets these three before calling the helpers. The source window is named as sender in each
// XDND message and is where the target's answers arrive.
Display *dpy;
Window source, target;

Atom A(const char *name) { return XInternAtom(dpy, name, False); }

// XDND messages share one layout: the source window in l[0], then four values that depend on the
// type. With NoEventMask the event goes to the client that created the target window.
void Send(const char *type, long l1, long l2, long l3, long l4) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.display = dpy;
  e.xclient.window = target;
  e.xclient.message_type = A(type);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(source);
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  e.xclient.data.l[4] = l4;
  XSendEvent(dpy, target, False, NoEventMask, &e);
  XFlush(dpy);
}

// The next event for the source of the given type (ClientMessage of message type, or other).
bool WaitFor(int type, Atom message, XEvent *out) {
  time_t end = time(nullptr) + 10;
  while (time(nullptr) < end) {
    // Events that do not match are discarded, so the waits in main must follow the order in which
    // the target answers.
    while (XPending(dpy)) {
      XNextEvent(dpy, out);
      if (out->type == type && (type != ClientMessage || out->xclient.message_type == message)) return true;
    }
    struct timespec pause = {0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  return false;
}

std::string FileUri(const char *path) {
  std::string uri = "file://";
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(path); *p; ++p) {
    if (std::isalnum(*p) || std::strchr("/-._~", *p)) {
      uri += char(*p);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", *p);
      uri += hex;
    }
  }
  return uri + "\r\n";
}

int Fail(const char *what) {
  std::fprintf(stderr, "xdnd_drop: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) return Fail("usage: xdnd_drop WINDOW PATH");
  dpy = XOpenDisplay(nullptr);
  if (!dpy) return Fail("no display");
  target = Window(std::strtoul(argv[1], nullptr, 0));
  // Never mapped: it exists to own the selection and receive replies.
  source = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);

  Atom type;
  int format;
  unsigned long count, after;
  unsigned char *data = nullptr;
  if (XGetWindowProperty(dpy, target, A("XdndAware"), 0, 1, False, XA_ATOM, &type, &format, &count, &after,
                         &data) != Success || count != 1)
    return Fail("the window is not XdndAware");
  // Xlib returns format-32 properties as an array of long, even where long has 64 bits.
  long version = *reinterpret_cast<long *>(data);
  XFree(data);
  // Speaks the lower of the two versions: a target announcing 4 gets 4, one announcing 6 gets 5.
  if (version > 5) version = 5;

  XWindowAttributes attributes;
  XGetWindowAttributes(dpy, target, &attributes);
  int x, y;
  Window child;
  // XdndPosition carries root coordinates, so the window's middle is translated first.
  XTranslateCoordinates(dpy, target, DefaultRootWindow(dpy), attributes.width / 2, attributes.height / 2, &x, &y,
                        &child);

  Atom uriList = A("text/uri-list");
  // Ownership must precede the drop, because the server sends the target's request for the data to
  // the selection's owner.
  XSetSelectionOwner(dpy, A("XdndSelection"), source, CurrentTime);
  // The version sits in the top byte. The clear low bit says the types fit in the three slots
  // here, of which one is used.
  Send("XdndEnter", version << 24, long(uriList), 0, 0);
  // Packs x above y: (300, 250) becomes 0x012C00FA.
  Send("XdndPosition", 0, (long(x) << 16) | y, CurrentTime, long(A("XdndActionCopy")));
  XEvent e;
  if (!WaitFor(ClientMessage, A("XdndStatus"), &e)) return Fail("no XdndStatus");
  // Bit 0 of the status says whether the target would accept a drop at this position.
  if (!(e.xclient.data.l[1] & 1)) return Fail("the target refuses the drop");
  Send("XdndDrop", 0, CurrentTime, 0, 0);

  if (!WaitFor(SelectionRequest, 0, &e)) return Fail("the target did not ask for the data");
  // A reference into e, which the next WaitFor overwrites, so the reply must be built before then.
  XSelectionRequestEvent &request = e.xselectionrequest;
  std::string uri = FileUri(argv[2]);
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = dpy;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.time = request.time;
  // None tells the requestor that the conversion was refused; it stays so unless the target asked
  // for the URI list.
  reply.property = None;
  if (request.target == uriList) {
    // Older requestors may leave the property as None; the convention is then to use the target
    // atom as its name.
    Atom property = request.property != None ? request.property : request.target;
    // The data must be stored before the notification goes out, since the requestor reads the
    // property on receiving it.
    XChangeProperty(dpy, request.requestor, property, uriList, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(uri.data()), int(uri.size()));
    reply.property = property;
  }
  XSendEvent(dpy, request.requestor, False, NoEventMask, reinterpret_cast<XEvent *>(&reply));
  XFlush(dpy);
  if (reply.property == None) return Fail("the target asked for another type than text/uri-list");
  if (!WaitFor(ClientMessage, A("XdndFinished"), &e)) return Fail("no XdndFinished");
  XDestroyWindow(dpy, source);
  XCloseDisplay(dpy);
  return 0;
}
