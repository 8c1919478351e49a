// Draws a panel as a person would see it, one picture per selected tab.
#if VELMORA_PNG
#include <png.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "model/checked_int.h"
#include "panel/xpanel.h"
#include "panel/xpanel_font.h"

namespace hostsim {

namespace {

// Lays a panel's node tree out from top to bottom on a fixed 800 by 4096 pixel canvas and saves
// the used part as a PNG. XPanel::writePng makes a renderer for one picture; run paints the
// background and title, walks the tree with draw, then writes the canvas down to the running
// position y_. Drawn rows and tab sets move y_ on, so nodes are drawn in layout order. A tab set's
// body must be painted before its content, so measure works out in advance where that content
// ends, and its steps have to match the spacing that draw, tabSet and control use.
struct Rgb {
    std::uint8_t r, g, b;
};

const Rgb kBackground{198, 198, 198};
const Rgb kTabBody{214, 214, 214};
const Rgb kTabIdle{170, 170, 170};
const Rgb kTitleBar{58, 68, 92};
const Rgb kWhite{255, 255, 255};
const Rgb kText{20, 20, 20};
const Rgb kGreyText{150, 150, 150};
const Rgb kFrame{90, 90, 90};
const Rgb kGreyFrame{165, 165, 165};
const Rgb kField{236, 236, 236};
const Rgb kGreyField{208, 208, 208};
const Rgb kAccent{64, 110, 180};
const Rgb kLight{245, 245, 245};
const Rgb kShadow{130, 130, 130};

constexpr int kScale = 2;
// One blank glyph column separates the characters; textWidth takes the last one off again.
constexpr int kAdvance = (kGlyphWidth + 1) * kScale;
constexpr int kTextHeight = kGlyphHeight * kScale;
constexpr int kCapHeight = 7 * kScale;  // centred on the letters, descenders below
constexpr int kWidth = 800;
// Both control and measure advance by this, so they stay in step when it changes. The widgets are
// kRow - 6 = 24 pixels high, and the check mark and the arrow use fixed offsets that suit that
// height.
constexpr int kRow = 30;
constexpr int kLabelRight = 336;
constexpr int kWidget = 350;

class Canvas {
public:
    // Three bytes per pixel, row after row without padding, which is why write passes w_ * 3 as
    // the row stride.
    Canvas(int w, int h) : w_(w), h_(h), px_(static_cast<std::size_t>(w) * h * 3, 0) {}

    // Clips the rectangle to the canvas, so a caller may pass one that lies partly or wholly
    // outside; a zero or negative width or height paints nothing. put depends on this clipping, as
    // it indexes the pixels unchecked.
    void fill(int x, int y, int w, int h, Rgb c)
    {
        for (int yy = std::max(0, y); yy < std::min(h_, y + h); ++yy)
            for (int xx = std::max(0, x); xx < std::min(w_, x + w); ++xx) put(xx, yy, c);
    }

    void frame(int x, int y, int w, int h, Rgb c)
    {
        fill(x, y, w, 1, c);
        fill(x, y + h - 1, w, 1, c);
        fill(x, y, 1, h, c);
        fill(x + w - 1, y, 1, h, c);
    }

    // Raised or sunken edge, as the host's widgets have.
    void bevel(int x, int y, int w, int h, bool sunken)
    {
        Rgb a = sunken ? kShadow : kLight, b = sunken ? kLight : kShadow;
        fill(x, y, w, 1, a);
        fill(x, y, 1, h, a);
        fill(x, y + h - 1, w, 1, b);
        fill(x + w - 1, y, 1, h, b);
    }

    void text(int x, int y, const std::string &s, Rgb c)
    {
        for (char ch : s) {
            // A glyph row is a byte whose bit 0x10 is the leftmost column: column 2 tests 0x10 >>
            // 2 = 0x04. A set bit becomes a square of kScale by kScale pixels.
            const std::uint8_t *g = glyph(ch);
            for (int row = 0; row < kGlyphHeight; ++row)
                for (int col = 0; col < kGlyphWidth; ++col)
                    if (g[row] & (0x10 >> col))
                        fill(x + col * kScale, y + row * kScale, kScale, kScale, c);
            x += kAdvance;
        }
    }

    static int textWidth(const std::string &s)
    {
        // Without the gap after the last character a right-aligned label ends on its last glyph.
        // An empty string gives -kScale.
        return static_cast<int>(s.size()) * kAdvance - kScale;
    }

    bool write(const std::string &path, int height, std::string *error) const
    {
#if !VELMORA_PNG
        (void)height;
        if (error) *error = "this build has no PNG support";
        return false;
#else
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = static_cast<png_uint_32>(w_);
        // y_ can pass the end of the canvas, because tabSet sets it from measure, which has no
        // cutoff. The smaller value keeps libpng from reading past px_.
        image.height = static_cast<png_uint_32>(std::min(height, h_));
        image.format = PNG_FORMAT_RGB;
        // Cleared first, so that a value left by an earlier call is not reported as the reason for
        // this failure.
        errno = 0;
        if (!png_image_write_to_file(&image, path.c_str(), 0, px_.data(), w_ * 3, nullptr)) {
            // libpng's "Write Error" hides the system's reason (a full disk, a size limit).
            if (error) *error = errno ? std::strerror(errno) : image.message;
            png_image_free(&image);
            return false;
        }
        return true;
#endif
    }

private:
    void put(int x, int y, Rgb c)
    {
        // The cast comes before the multiplication, so the index is computed in std::size_t and
        // not in int.
        std::uint8_t *p = &px_[(static_cast<std::size_t>(y) * w_ + x) * 3];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    }

    int w_, h_;
    std::vector<std::uint8_t> px_;
};

// Maps 0..1 to 0..255, rounding to nearest: 0.5 gives 127.5 + 0.5 = 128.
std::uint8_t channel(double v) { return clampToInt<std::uint8_t>(v * 255.0 + 0.5); }

// Blends from a at t = 0 to b at t = 1, each channel on its own. The difference is taken as int,
// so it may be negative: 255 towards 198 at 0.6 is 255 - 34.2, rounded to 221.
Rgb towards(Rgb a, Rgb b, double t)
{
    auto mix = [t](std::uint8_t x, std::uint8_t y) {
        return clampToInt<std::uint8_t>(x + (y - x) * t + 0.5);
    };
    return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

}  // namespace

// Holds the state of one picture: the canvas, the wanted tab and y_, the top of the next thing to
// draw. It keeps a reference to the panel, which must outlive it.
class XPanelRenderer {
public:
    XPanelRenderer(XPanel &panel, unsigned int tab)
        : panel_(panel), tab_(tab), canvas_(kWidth, 4096)
    {
    }

    bool run(const std::string &path, std::string *error)
    {
        // The final height is not known yet, so the whole canvas gets the background; its pixels
        // start out black.
        canvas_.fill(0, 0, kWidth, 4096, kBackground);
        // The walk passes the nodes by reference, so root has to stay alive and unchanged until it
        // ends.
        XpNode root = panel_.layout();
        canvas_.fill(0, 0, kWidth, 36, kTitleBar);
        canvas_.text(14, 11, root.label.empty() ? std::string("(untitled panel)") : root.label,
                     kWhite);
        y_ = 48;
        for (const XpNode &n : root.children) draw(n, 0);
        return canvas_.write(path, y_ + 12, error);
    }

private:
    void draw(const XpNode &n, int depth)
    {
        // A control row that starts at 4000 ends at 4030, still within the 4096 rows of the
        // canvas.
        if (y_ > 4000) return;  // a taller panel is cut off rather than overrun
        switch (n.kind) {
            case XpNode::Control:
                control(n, depth);
                break;
            case XpNode::Group:
            case XpNode::Tab:
            case XpNode::Root:
                for (std::size_t i = 0; i < n.children.size(); ++i) {
                    const XpNode &c = n.children[i];
                    // Groups sit apart from what came before them by an etched line.
                    if (c.kind == XpNode::Group && i > 0) {
                        // This 4 and the 8 below make up the 12 that measure adds for a group that
                        // is not the first child.
                        y_ += 4;
                        canvas_.fill(16 + depth * 8, y_, kWidth - 32 - depth * 16, 1, kShadow);
                        canvas_.fill(16 + depth * 8, y_ + 1, kWidth - 32 - depth * 16, 1, kLight);
                        y_ += 8;
                    }
                    draw(c, depth);
                }
                break;
            case XpNode::TabSet:
                tabSet(n, depth);
                break;
        }
    }

    void tabSet(const XpNode &n, int depth)
    {
        if (n.children.empty()) return;
        // The first tab is shown unless one in this set has the wanted id, so a set that does not
        // hold the id still shows something. measure makes the same choice.
        const XpNode *shown = &n.children.front();
        for (const XpNode &t : n.children)
            if (t.id == tab_) shown = &t;
        y_ += 6;
        int x = 16 + depth * 8;
        int top = y_;
        int tabH = kTextHeight + 14;
        for (const XpNode &t : n.children) {
            int w = Canvas::textWidth(t.label) + 28;
            bool sel = &t == shown;
            // An idle tab starts 4 pixels lower and is 4 shorter, so it ends at top + tabH, where
            // the body begins; the selected one reaches 2 pixels further.
            int ty = sel ? top : top + 4;
            canvas_.fill(x, ty, w, tabH + (sel ? 2 : -4), sel ? kTabBody : kTabIdle);
            canvas_.fill(x, ty, w, 1, kLight);
            canvas_.fill(x, ty, 1, tabH - (sel ? -2 : 4), kLight);
            canvas_.fill(x + w - 1, ty, 1, tabH - (sel ? -2 : 4), kShadow);
            canvas_.text(x + 14, ty + 7, t.label, sel ? kText : towards(kText, kTabIdle, 0.35));
            x += w + 2;
        }
        int bodyTop = top + tabH;
        y_ = bodyTop + 10;
        int start = y_;
        // The body is painted first, as tall as its content will be.
        int endY = measure(*shown, depth + 1, start);
        canvas_.fill(16 + depth * 8, bodyTop, kWidth - 32 - depth * 16, endY - bodyTop + 10,
                     kTabBody);
        canvas_.bevel(16 + depth * 8, bodyTop, kWidth - 32 - depth * 16, endY - bodyTop + 10,
                      false);
        draw(*shown, depth + 1);
        // The body reaches 10 pixels below the content, which leaves 8 before whatever follows.
        y_ = endY + 18;
    }

    // Where the content of a node would end if drawn from y.
    int measure(const XpNode &n, int depth, int y) const
    {
        if (n.kind == XpNode::Control) return y + kRow;
        if (n.kind == XpNode::TabSet) {
            if (n.children.empty()) return y;
            const XpNode *shown = &n.children.front();
            for (const XpNode &t : n.children)
                if (t.id == tab_) shown = &t;
            // Repeats tabSet's steps: 6 above the tabs, the tab height, 10 inside the body, then
            // 18 after the content.
            return measure(*shown, depth + 1, y + 6 + kTextHeight + 14 + 10) + 18;
        }
        // Two groups holding two controls and one control take 60 + 12 + 30 = 102 pixels.
        for (std::size_t i = 0; i < n.children.size(); ++i) {
            if (n.children[i].kind == XpNode::Group && i > 0) y += 12;
            y = measure(n.children[i], depth, y);
        }
        return y;
    }

    void control(const XpNode &n, int)
    {
        const XpControl *c = panel_.control(n.id);
        if (!c) return;
        bool on = panel_.enabled(n.id);
        Rgb text = on ? kText : kGreyText;
        Rgb frame = on ? kFrame : kGreyFrame;
        Rgb field = on ? kField : kGreyField;
        int y = y_ + 3;
        int h = kRow - 6;
        int ty = y + (h - kCapHeight) / 2;
        XpValue v;
        bool readable = panel_.read(n.id, v);
        std::string value = panel_.valueText(n.id);

        if (c->ctrlClass == LWXP_CLASS_BOOLEAN) {
            int box = h - 4;
            canvas_.fill(kWidget, y + 2, box, box, field);
            canvas_.frame(kWidget, y + 2, box, box, frame);
            if (readable && v.integer) {
                Rgb mark = on ? kAccent : kGreyText;
                // A check mark: two strokes.
                for (int i = 0; i < 5; ++i) canvas_.fill(kWidget + 4 + i, y + 10 + i, 3, 3, mark);
                for (int i = 0; i < 9; ++i) canvas_.fill(kWidget + 9 + i, y + 14 - i, 3, 3, mark);
            }
            canvas_.text(kWidget + box + 10, ty, n.label, text);
        } else {
            canvas_.text(kLabelRight - Canvas::textWidth(n.label), ty, n.label, text);
            if (c->ctrlClass == LWXP_CLASS_POPCHOICE) {
                int w = 300;
                canvas_.fill(kWidget, y, w, h, field);
                canvas_.bevel(kWidget, y, w, h, false);
                canvas_.frame(kWidget, y, w, h, frame);
                canvas_.text(kWidget + 8, ty, value, text);
                // Rows of 12, 10, 8, 6, 4 and 2 pixels, each moved in by one, make an arrow that
                // points down.
                for (int i = 0; i < 6; ++i)
                    canvas_.fill(kWidget + w - 22 + i, y + 9 + i, 12 - 2 * i, 1, frame);
            } else {
                int x = kWidget;
                if (c->ctrlClass == LWXP_CLASS_COLORENV && readable) {
                    Rgb sw{channel(v.v[0]), channel(v.v[1]), channel(v.v[2])};
                    if (!on) sw = towards(sw, kBackground, 0.6);
                    canvas_.fill(x, y, 40, h, sw);
                    canvas_.frame(x, y, 40, h, frame);
                    // A disabled swatch gets ten dots along a diagonal, 4 pixels across and 2 down
                    // from one to the next.
                    if (!on)
                        for (int i = 0; i < 40; i += 4)
                            canvas_.fill(x + i, y + (i / 2) % h, 2, 2, kGreyFrame);
                    x += 48;
                }
                // Value field without the E and T marks, which get buttons of their own.
                std::string shown = value;
                // Everything from the mark on is erased, so "50% E T" would leave "50%".
                std::size_t cut = shown.find(" E");
                if (cut == std::string::npos) cut = shown.find(" T");
                if (cut != std::string::npos) shown.erase(cut);
                int w = c->ctrlClass == LWXP_CLASS_COLORENV ? 252 : 160;
                canvas_.fill(x, y, w, h, field);
                canvas_.bevel(x, y, w, h, true);
                canvas_.frame(x, y, w, h, frame);
                canvas_.text(x + 8, ty, shown, text);
                x += w + 8;
                if (c->ctrlClass == LWXP_CLASS_PERCENTENV && readable) {
                    // A slider over 0..100 %.
                    int sw = 110;
                    canvas_.fill(x, y + h / 2 - 1, sw, 3, frame);
                    // The knob is 8 pixels wide, so it travels sw - 8 = 102 and stays on the
                    // track: 0.5 puts it at x + 51, and values outside 0..1 stop at the ends.
                    int knob = x + clampToInt(std::clamp(v.v[0], 0.0, 1.0) * (sw - 8));
                    canvas_.fill(knob, y + 3, 8, h - 6, on ? kAccent : kGreyFrame);
                    x += sw + 10;
                }
                // v.state is looked at only after a successful read; an unreadable control shows
                // both buttons unlit.
                button(x, y, h, "E", readable && (v.state & LWVPSF_ENV), on);
                button(x + h + 4, y, h, "T", readable && (v.state & LWVPSF_TEX), on);
            }
        }
        y_ += kRow;
    }

    void button(int x, int y, int h, const char *label, bool lit, bool on)
    {
        canvas_.fill(x, y, h, h, lit ? (on ? kAccent : kGreyFrame) : (on ? kField : kGreyField));
        canvas_.bevel(x, y, h, h, lit);
        canvas_.frame(x, y, h, h, on ? kFrame : kGreyFrame);
        // Centres a label of one character; a longer one would run to the right.
        canvas_.text(x + (h - kGlyphWidth * kScale) / 2, y + (h - kCapHeight) / 2, label,
                     lit ? kWhite : (on ? kText : kGreyText));
    }

    XPanel &panel_;
    unsigned int tab_;
    Canvas canvas_;
    int y_ = 0;
};

// Each call starts from a fresh canvas and lays the panel out again. On failure the reason goes to
// error if that is not null; on success error is left alone.
bool XPanel::writePng(unsigned int tab, const std::string &path, std::string *error)
{
    XPanelRenderer r(*this, tab);
    return r.run(path, error);
}

}  // namespace hostsim
