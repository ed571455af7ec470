// The trace of a scenario run as an SVG plot of the pins over virtual time.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "semhost/core/Text.h"
#include "semhost/scenario/Trace.h"

namespace semhost {
namespace {

// Turns rows of pin bits into a bounded set of time columns and draws those as SVG. Row puts each
// row into the column for its time and keeps first, last, lowest and highest value per pin, plus
// counts of bool edges; when a run outgrows the columns, Merge doubles their width, so memory does
// not grow with the number of rows. Begin has to come before Row, because cells are sized from the
// pin list. Finish computes the positions once and passes them to the drawing functions, which
// write in painting order. Audio tracks bypass the columns and are drawn from their samples.
double PinValue(const PinInfo& pin, uint32_t bits) {
    // Bits that are not a float are read as signed, so 0xFFFFFFFF plots as -1.
    return pin.datatype == DT_FLOAT ? static_cast<double>(FloatFromBits(bits))
                                    : static_cast<double>(static_cast<int32_t>(bits));
}

// An axis label: six significant digits are plenty on a plot.
std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

// Replaces in a single pass, so the ampersands it inserts are not escaped again: "a<b" becomes
// "a&lt;b". Pin names, marker labels and the title go through here, since a raw '<' or '&' would
// make the SVG malformed.
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// A round step for axis ticks: 1, 2 or 5 times a power of ten.
double NiceStep(double span, int ticks) {
    // The span must be positive: zero would give a step of 0, and the tick loops of the callers
    // would never end. For a span of 430 and 10 ticks, raw is 43 and power 10; 1 and 2 times 10
    // are too small, so the step is 50.
    double raw = span / ticks;
    double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        if (m * power >= raw) return m * power;
    }
    // Reached only if rounding in log10 and pow leaves even ten times the power below raw.
    return 10.0 * power;
}

const char* kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e",
                          "#17becf", "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22"};

const char* Colour(size_t i) {
    // The colours repeat: the eleventh series gets the first one again.
    return kColours[i % (sizeof kColours / sizeof *kColours)];
}

// The path of one audio track: a line through its samples, or with more
// samples than pixels, per pixel column a stroke over the range of its
// samples.
template <typename X, typename Y>
std::string AudioPath(const AudioTrack& track, double plot_w, X x_of, Y y_of) {
    std::ostringstream path;
    const size_t columns = static_cast<size_t>(plot_w);
    const size_t n = track.samples.size();
    // Up to two samples per pixel column are drawn one by one; at the 740 px that Finish passes,
    // that is 1480 samples.
    if (n <= 2 * columns) {
        bool pen = false;
        for (size_t k = 0; k < n; ++k) {
            const float v = track.samples[k];
            // A NaN or infinity cannot be written as a coordinate. It lifts the pen, and the next
            // finite sample starts a new subpath, which leaves a gap.
            if (!std::isfinite(v)) {
                pen = false;
                continue;
            }
            path << (pen ? " L" : "M") << x_of(static_cast<double>(k)) << ',' << y_of(v);
            pen = true;
        }
        return path.str();
    }
    for (size_t c = 0; c < columns; ++c) {
        // Multiplying before dividing makes the ranges tile the track: each one ends where the
        // next begins, and the last ends at n. With 1500 samples in 740 columns, column 0 takes
        // samples 0 and 1, column 1 takes 2 and 3.
        const size_t from = n * c / columns, to = std::max(from + 1, n * (c + 1) / columns);
        double mn = 0, mx = 0;
        bool any = false;
        for (size_t k = from; k < to && k < n; ++k) {
            const double v = track.samples[k];
            if (!std::isfinite(v)) continue;
            // The first finite sample sets both bounds; otherwise the initial 0 would stretch the
            // stroke of a column whose samples all lie above or below zero.
            mn = any ? std::min(mn, v) : v;
            mx = any ? std::max(mx, v) : v;
            any = true;
        }
        if (!any) continue;
        const double x = x_of(static_cast<double>(from));
        // The extra half pixel gives the stroke some length when all samples of the column are
        // equal; a line of zero length would not show.
        path << 'M' << x << ',' << y_of(mx) << " L" << x << ',' << y_of(mn) + 0.5;
    }
    return path.str();
}

// A panel's frame, its label at the left and its value range.
void PanelFrame(std::ostream& svg, double left, double y0, double plot_w, double panel,
                const char* colour, const std::string& label, double lo, double hi) {
    // The caller passes the same lo and hi that its curve is scaled with, so the upper number
    // belongs to the top edge and the lower one to the bottom edge. The label ends 40 px left of
    // the frame to leave room for these numbers.
    svg << "<rect x=\"" << left << "\" y=\"" << y0 << "\" width=\"" << plot_w << "\" height=\""
        << panel << "\" fill=\"none\" stroke=\"#bbb\"/>\n";
    svg << "<text x=\"" << left - 40 << "\" y=\"" << y0 + panel / 2 + 4
        << "\" text-anchor=\"end\" fill=\"" << colour << "\">" << Escape(label) << "</text>\n";
    svg << "<text x=\"" << left - 6 << "\" y=\"" << y0 + 10
        << "\" text-anchor=\"end\" font-size=\"10\">" << Number(hi) << "</text>\n";
    svg << "<text x=\"" << left - 6 << "\" y=\"" << y0 + panel
        << "\" text-anchor=\"end\" font-size=\"10\">" << Number(lo) << "</text>\n";
}

// The audio panels: one per audio pin, its samples over the sample clock
// (a sample axis of their own: processing does not move virtual time).
void AudioPanels(std::ostream& svg, const std::vector<AudioTrack>& audio, double top, double left,
                 double plot_w, double panel, double gap) {
    // All tracks share one axis, as long as the longest of them; a shorter track ends before the
    // right edge.
    size_t count = 1;
    for (const auto& t : audio) count = std::max(count, t.samples.size());
    // Counts the intervals between samples, so the first sample lies on the left edge and the last
    // on the right. It is at least 1, which keeps x_of from dividing by zero for empty or
    // one-sample tracks.
    const double span = static_cast<double>(count > 1 ? count - 1 : 1);
    auto x_of = [&](double k) { return left + plot_w * k / span; };
    svg << "<text x=\"" << left << "\" y=\"" << top - 12
        << "\" fill=\"#555\">audio pins: samples over the sample clock</text>\n";
    for (size_t a = 0; a < audio.size(); ++a) {
        const AudioTrack& track = audio[a];
        const char* colour = Colour(a);
        const double y0 = top + static_cast<double>(a) * (panel + gap);
        double lo = 0, hi = 0;
        bool first = true;
        for (float v : track.samples) {
            // One infinity in the range would squash the whole curve, so only finite samples
            // count.
            if (!std::isfinite(v)) continue;
            lo = first ? v : std::min(lo, static_cast<double>(v));
            hi = first ? v : std::max(hi, static_cast<double>(v));
            first = false;
        }
        // A flat track gets a range of 1 around its value, so it runs through the middle of the
        // panel: a constant 0.25 is drawn on -0.25 to 0.75. A track without finite samples gets
        // -0.5 to 0.5.
        if (hi <= lo) {
            lo -= 0.5;
            hi = lo + 1;
        }
        // SVG's y grows downwards, so lo maps to the bottom edge and hi to y0.
        auto y_of = [&](double v) { return y0 + panel - panel * (v - lo) / (hi - lo); };
        const std::string label = track.pin.name +
                                  (track.pin.direction == DR_OUT ? " (out" : " (in") +
                                  ", audio pin " + std::to_string(track.audio_index) + ")";
        PanelFrame(svg, left, y0, plot_w, panel, colour, label, lo, hi);
        svg << "<path d=\"" << AudioPath(track, plot_w, x_of, y_of) << "\" fill=\"none\" stroke=\""
            << colour << "\" stroke-width=\"1.2\"/>\n";
    }
    // The last panel has no gap below it, so one gap is taken back before the axis is set 4 px
    // lower.
    const double axis_y = top + static_cast<double>(audio.size()) * (panel + gap) - gap + 4;
    svg << "<line x1=\"" << left << "\" y1=\"" << axis_y << "\" x2=\"" << left + plot_w
        << "\" y2=\"" << axis_y << "\" stroke=\"black\"/>\n";
    const double step = NiceStep(span, 10);
    // The small tolerance keeps the last tick when the added-up steps land a hair beyond the span.
    for (double k = 0; k <= span + 1e-9; k += step) {
        svg << "<line x1=\"" << x_of(k) << "\" y1=\"" << axis_y << "\" x2=\"" << x_of(k)
            << "\" y2=\"" << axis_y + 5 << "\" stroke=\"black\"/><text x=\"" << x_of(k) << "\" y=\""
            << axis_y + 18 << "\" text-anchor=\"middle\" font-size=\"10\">" << Number(k)
            << "</text>\n";
    }
    svg << "<text x=\"" << left + plot_w / 2 << "\" y=\"" << axis_y + 36
        << "\" text-anchor=\"middle\">sample clock (samples)</text>\n";
}

}  // namespace

// The first non-empty list stays. Replacing it later would leave the existing columns with cells
// for other pins.
void SvgTraceWriter::Begin(const std::vector<PinInfo>& pins) {
    if (m_pins.empty()) m_pins = pins;
}

// Halves the resolution in place. Columns count from m_start, which does not move, so halving an
// index gives its column at the doubled width: 6 and 7 both become 3. The columns must be in
// ascending order, as only neighbours are joined.
void SvgTraceWriter::Merge() {
    m_width *= 2;
    std::vector<Column> merged;
    for (auto& column : m_columns) {
        column.index /= 2;
        if (merged.empty() || merged.back().index != column.index) {
            // The first of a pair, or a column without a partner, moves over whole; its cells need
            // no change.
            merged.push_back(std::move(column));
            continue;
        }
        auto& into = merged.back().cells;
        for (size_t p = 0; p < into.size() && p < column.cells.size(); ++p) {
            Cell& a = into[p];
            const Cell& b = column.cells[p];
            // The times must be settled before the counts are added, because a count of zero is
            // what tells that the earlier half had no such edge. If it had one, its time is the
            // earlier and stays.
            if (a.presses == 0) a.first_press = b.first_press;
            if (a.releases == 0) a.first_release = b.first_release;
            a.presses += b.presses;
            a.releases += b.releases;
            // No row gave this pin a value in the later half, so the values of the earlier half
            // stand.
            if (!b.last_set) continue;
            // The earlier half has no finite value, so its first, low and high are mere defaults
            // and must not enter the range.
            if (!a.last_set || !a.any) {
                a.first = b.first;
                a.low = b.low;
                a.high = b.high;
            } else if (b.any) {
                a.low = std::min(a.low, b.low);
                a.high = std::max(a.high, b.high);
            }
            // The later half wins, but only with a finite value; otherwise the last finite one of
            // the earlier half remains.
            if (b.any) a.last = b.last;
            a.any = a.any || b.any;
            a.gap = a.gap || b.gap;
            // Taken from the later half even if that had no finite value: StepPath then breaks the
            // line after this column.
            a.last_finite = b.last_finite;
            a.last_set = true;
        }
    }
    m_columns = std::move(merged);
}

void SvgTraceWriter::Row(const TraceRow& row) {
    const int64_t t = row.elapsed_ms;
    // The first row fixes the origin of all columns, so a run that starts at 5000 ms does not
    // spend columns on the time before.
    if (!m_have_start) {
        m_have_start = true;
        m_start = m_end = t;
    }
    m_end = std::max(m_end, t);
    while ((t - m_start) / m_width >= kColumns) Merge();
    // Computed after the merging, which changes m_width. With a start of 100 and a width of 4 ms,
    // a row at 111 falls into column 2.
    const int64_t index = (t - m_start) / m_width;
    // Only the newest column is compared, so rows have to arrive in time order. Times without rows
    // get no column.
    if (m_columns.empty() || m_columns.back().index != index)
        m_columns.push_back(Column{index, std::vector<Cell>(m_pins.size())});
    auto& cells = m_columns.back().cells;
    // Edges count only between rows of the same instance. The first row, and the first after a
    // change of instance, only provide the values to compare with.
    const bool same_instance = m_have_previous && m_previous_instance == row.instance;
    // Pins beyond the end of a short row keep their cell unset, which StepPath takes as "no
    // change" rather than as a gap.
    for (size_t p = 0; p < m_pins.size() && p < row.bits.size(); ++p) {
        Cell& c = cells[p];
        const double v = PinValue(m_pins[p], row.bits[p]);
        c.last_set = true;
        c.last_finite = std::isfinite(v);
        if (c.last_finite) {
            // Starts the range at the first finite value, so the zero defaults never enter low and
            // high.
            if (!c.any) c.first = c.low = c.high = v;
            c.low = std::min(c.low, v);
            c.high = std::max(c.high, v);
            c.last = v;
            c.any = true;
        } else {
            c.gap = true;
        }
        if (m_pins[p].datatype != DT_BOOL || !same_instance || p >= m_previous_bits.size())
            continue;
        // Any non-zero pattern counts as pressed, so going from 1 to 2 is no edge. The previous
        // row may lie in an older column; the edge belongs to the column of the row that shows the
        // change.
        const bool was = m_previous_bits[p] != 0, now = row.bits[p] != 0;
        if (was == now) continue;
        uint64_t& count = now ? c.presses : c.releases;
        // Only the first edge of its kind in the column stores its time; later ones just raise the
        // count.
        if (count++ == 0) (now ? c.first_press : c.first_release) = t;
    }
    // Stored after the loop, which still needs the bits of the row before.
    m_have_previous = true;
    m_previous_instance = row.instance;
    m_previous_bits = row.bits;
}

void SvgTraceWriter::Marker(const TraceMarker& marker) {
    // Markers stay outside the columns, so they keep their exact times and are not affected by
    // merging.
    m_markers.push_back(marker);
}

// Replays a finished trace through the same writer that takes rows one at a time, so both ways
// give the same plot.
std::string TraceSvg(const Trace& trace, const std::string& title) {
    SvgTraceWriter writer(title);
    writer.Begin(trace.pins);
    for (const auto& row : trace.rows) writer.Row(row);
    for (const auto& marker : trace.markers) writer.Marker(marker);
    std::ostringstream out;
    writer.Finish(out, trace.audio);
    return out.str();
}

namespace {

// Where the parts of the plot of the pins go.
struct PlotLayout {
    // The left margin holds the panel labels (right-aligned, up to ~24
    // characters) clear of the rotated value-axis title.
    const double left = 230, right = 30, panel = 70, gap = 16, axis = 50;
    const double width = 1000;
    // Members are initialised in the order of their declaration, so left, right and width must
    // stay above this one. It comes to 740.
    const double plot_w = width - left - right;
    std::vector<size_t> shown;  // the pins with a panel
    struct LegendEntry {
        double x, y;
    };
    // Runs parallel to shown: entry i belongs to pin shown[i], not to pin i.
    std::vector<LegendEntry> legend;  // one per shown pin
    double markers_y = 0, top = 0, audio_top = 0, height = 0, plot_bottom = 0;
    int64_t t0 = 0, t1 = 1;  // the time axis, in elapsed ms

    // Maps t0 to the left and t1 to the right edge of the plot, and needs t1 > t0. On an axis of 0
    // to 1000 ms, 250 lands at 230 + 185 = 415.
    double X(int64_t t) const {
        return left + plot_w * static_cast<double>(t - t0) / static_cast<double>(t1 - t0);
    }
};

PlotLayout Layout(const std::vector<PinInfo>& pins, const std::vector<std::string>& names,
                  size_t audio) {
    // Positions follow from top to bottom, each from the one above. Two pins with a one-row legend
    // give markers_y 62, top 96 and plot_bottom 252; the height is 318 without audio, and 484 with
    // one audio pin, whose panel starts at 348.
    PlotLayout l;
    // Audio pins have samples over the sample clock, not values over virtual
    // time: they get the audio panels, not a panel here.
    for (size_t p = 0; p < pins.size(); ++p)
        if (pins[p].datatype != DT_FSAMPLE) l.shown.push_back(p);
    const size_t n = l.shown.size();
    const double char_w = 7.2;  // a generous width of one 12px sans-serif character
    // Legend rows: one swatch per pin, wrapping to a new row when full.
    double lx = l.left, ly = 42;
    for (size_t i = 0; i < n; ++i) {
        // The name starts 24 px after the swatch's left end, and 10 px separate it from the next
        // entry.
        const double w = 34 + char_w * static_cast<double>(names[l.shown[i]].size());
        // The second condition keeps a name wider than a whole row from wrapping at the row's
        // start, which would leave an empty row.
        if (lx + w > l.width - l.right && lx > l.left) {
            lx = l.left;
            ly += 18;
        }
        l.legend.push_back({lx, ly});
        lx += w;
    }
    l.markers_y = ly + 20;
    l.top = l.markers_y + 34;
    l.audio_top = l.top + static_cast<double>(n) * (l.panel + l.gap) + l.axis + 30;
    l.height = audio == 0 ? l.top + static_cast<double>(n) * (l.panel + l.gap) + l.axis
                          : l.audio_top + static_cast<double>(audio) * (l.panel + l.gap) + l.axis;
    l.plot_bottom = l.top + static_cast<double>(n) * (l.panel + l.gap) - l.gap;
    return l;
}

// The svg element, the title and the legend: one swatch per pin, then the
// marker kinds.
void Heading(std::ostream& svg, const PlotLayout& l, const std::string& title,
             const std::vector<std::string>& names) {
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << l.width << "\" height=\""
        << l.height << "\" viewBox=\"0 0 " << l.width << ' ' << l.height
        << "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    // An SVG has no background of its own; without this the page behind it would show through.
    svg << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg << "<text x=\"" << l.width / 2 << "\" y=\"22\" text-anchor=\"middle\" font-size=\"15\">"
        << Escape(title) << "</text>\n";
    for (size_t i = 0; i < l.shown.size(); ++i) {
        // Coloured by position among the shown pins, as PinPanel does, so that swatch and curve
        // match.
        const char* colour = Colour(i);
        const double x = l.legend[i].x, y = l.legend[i].y;
        svg << "<line x1=\"" << x << "\" y1=\"" << y << "\" x2=\"" << x + 18 << "\" y2=\"" << y
            << "\" stroke=\"" << colour << "\" stroke-width=\"2\"/><text x=\"" << x + 24
            << "\" y=\"" << y + 4 << "\">" << Escape(names[l.shown[i]]) << "</text>\n";
    }
    svg << "<text x=\"" << l.left << "\" y=\"" << l.markers_y << "\" fill=\"#555\">markers: "
        << "<tspan fill=\"#2ca02c\">press</tspan> / <tspan fill=\"#d62728\">release</tspan> of a "
           "bool pin, "
        << "<tspan fill=\"#555\">Ctrl down / up, a pin's new text</tspan></text>\n";
}

// Press and release markers from bool pins, Ctrl markers from the run: one
// press and one release marker per pin and column at most (a column with
// more says how many), and the Ctrl labels at the top of the plot area, so
// they can be told apart from presses.
void EventMarkers(std::ostream& svg, const PlotLayout& l,
                  const std::vector<SvgTraceWriter::Column>& columns, size_t pins,
                  const std::vector<std::string>& names, const std::vector<TraceMarker>& ctrl) {
    struct Marker {
        int64_t t;
        std::string colour;
        std::string label;
        std::string more;  // after the time: how many more the column holds
    };
    std::vector<Marker> markers;
    // A count of 3 gives " (and 2 more in this column)", a count of 1 nothing.
    auto more = [](uint64_t count) {
        return count > 1 ? " (and " + std::to_string(count - 1) + " more in this column)"
                         : std::string();
    };
    for (const auto& column : columns) {
        for (size_t p = 0; p < pins && p < column.cells.size(); ++p) {
            const SvgTraceWriter::Cell& c = column.cells[p];
            // The marker stands at the exact time of the first press, while the step line changes
            // at the start of the column, so the two can be up to a column apart.
            if (c.presses != 0)
                markers.push_back(
                    Marker{c.first_press, "#2ca02c", names[p] + " pressed", more(c.presses)});
            if (c.releases != 0)
                markers.push_back(
                    Marker{c.first_release, "#d62728", names[p] + " released", more(c.releases)});
        }
    }
    for (const auto& m : ctrl) markers.push_back(Marker{m.elapsed_ms, "#555555", m.label, ""});
    // The title element inside each line shows up as a tooltip in browsers, which is where the
    // press and release labels can be read.
    for (const auto& m : markers) {
        double x = l.X(m.t);
        svg << "<line x1=\"" << x << "\" y1=\"" << l.top << "\" x2=\"" << x << "\" y2=\""
            << l.plot_bottom << "\" stroke=\"" << m.colour
            << "\" stroke-dasharray=\"4,3\" stroke-width=\"1\"><title>" << Escape(m.label) << " at "
            << m.t << " ms" << m.more << "</title></line>\n";
    }
    for (size_t i = 0; i < ctrl.size(); ++i) {
        const auto& m = ctrl[i];
        // Alternating rows, so labels of markers close together stay readable.
        svg << "<text x=\"" << l.X(m.elapsed_ms) + 3 << "\" y=\""
            << l.top - 4 - 11.0 * static_cast<double>(i % 2) << "\" font-size=\"10\" fill=\"#555\">"
            << Escape(m.label) << "</text>\n";
    }
}

// The step line of pin p: along at the last value, down or up at each
// column; columns start at `start` and are `width` ms wide.
template <typename Y>
std::string StepPath(const PlotLayout& l, const std::vector<SvgTraceWriter::Column>& columns,
                     size_t p, int64_t start, int64_t width, Y y_of) {
    std::ostringstream path;
    bool pen = false;
    double last_y = 0;
    // Writes a vertical move only if the height changes, so steady stretches add no needless
    // commands.
    auto to = [&](double y) {
        if (y != last_y) path << " V" << y;
        last_y = y;
    };
    for (const auto& column : columns) {
        const SvgTraceWriter::Cell& c = column.cells[p];
        // A column without a value for this pin does not break the line; the next horizontal move
        // runs across it.
        if (!c.last_set) continue;
        // Here values did arrive, but none was finite, so the line ends and resumes with a new M.
        if (!c.any) {
            pen = false;
            continue;
        }
        double x = l.X(start + column.index * width);
        if (!pen) {
            path << (path.tellp() > 0 ? " M" : "M") << x << ',' << y_of(c.first);
            last_y = y_of(c.first);
        } else {
            // Runs along at the last value of the column before, then steps to the first value of
            // this one.
            path << " H" << x;
            to(y_of(c.first));
        }
        // All these moves share one x, so they form one vertical stroke over the column's range.
        // With first 2, low 0, high 5 and last 3, the line goes 2, 0, 5, 3 and leaves at 3.
        if (c.low != c.high) {
            to(y_of(c.low));
            to(y_of(c.high));
        }
        to(y_of(c.last));
        pen = c.last_finite;
    }
    // Holds the last value up to the end of the axis, which a late marker can push beyond the last
    // row.
    if (pen) path << " H" << l.left + l.plot_w;
    return path.str();
}

// The panel of the pin in `slot` of the shown ones, on its own scale.
void PinPanel(std::ostream& svg, const PlotLayout& l,
              const std::vector<SvgTraceWriter::Column>& columns, size_t slot, const PinInfo& pin,
              const std::string& name, int64_t start, int64_t width) {
    // The slot sets position and colour, while cells are indexed by pin; the two differ once an
    // audio pin comes earlier in the list.
    const size_t p = l.shown[slot];
    const char* colour = Colour(slot);
    double y0 = l.top + static_cast<double>(slot) * (l.panel + l.gap);
    double lo = 0, hi = 0;
    bool first = true;
    for (const auto& column : columns) {
        const SvgTraceWriter::Cell& c = column.cells[p];
        if (!c.any) continue;
        lo = first ? c.low : std::min(lo, c.low);
        hi = first ? c.high : std::max(hi, c.high);
        first = false;
    }
    // A bool pin shows at least 0 to 1. One that is constantly 1 would otherwise get the range 1
    // to 2 and lie on the bottom edge, just like one that is constantly 0.
    if (pin.datatype == DT_BOOL) {
        lo = std::min(lo, 0.0);
        hi = std::max(hi, 1.0);
    }
    // A constant value gets a range of 1 above it and runs along the bottom edge: 7 is drawn on 7
    // to 8. This also keeps y_of from dividing by zero.
    if (hi <= lo) {
        hi = lo + 1;
    }
    auto y_of = [&](double v) { return y0 + l.panel - l.panel * (v - lo) / (hi - lo); };
    PanelFrame(svg, l.left, y0, l.plot_w, l.panel, colour, name, lo, hi);
    svg << "<path d=\"" << StepPath(l, columns, p, start, width, y_of)
        << "\" fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"1.6\"/>\n";
}

// The time axis under the last panel, and the title of the value axes.
void TimeAxis(std::ostream& svg, const PlotLayout& l) {
    const double left = l.left, plot_w = l.plot_w;
    const int64_t t0 = l.t0, t1 = l.t1;
    double axis_y = l.plot_bottom + 4;
    svg << "<line x1=\"" << left << "\" y1=\"" << axis_y << "\" x2=\"" << left + plot_w
        << "\" y2=\"" << axis_y << "\" stroke=\"black\"/>\n";
    double step = NiceStep(static_cast<double>(t1 - t0), 10);
    // Ticks stand at multiples of the step, not at offsets from t0: for 130 to 1130 ms the step is
    // 100 and the ticks run from 200 to 1100.
    for (double t = std::ceil(static_cast<double>(t0) / step) * step;
         t <= static_cast<double>(t1) + 1e-9; t += step) {
        double x = left + plot_w * (t - static_cast<double>(t0)) / static_cast<double>(t1 - t0);
        svg << "<line x1=\"" << x << "\" y1=\"" << axis_y << "\" x2=\"" << x << "\" y2=\""
            << axis_y + 5 << "\" stroke=\"black\"/><text x=\"" << x << "\" y=\"" << axis_y + 18
            << "\" text-anchor=\"middle\" font-size=\"10\">" << Number(t) << "</text>\n";
    }
    svg << "<text x=\"" << left + plot_w / 2 << "\" y=\"" << axis_y + 36
        << "\" text-anchor=\"middle\">virtual time since the start (ms)</text>\n";
    const double middle = (l.top + l.plot_bottom) / 2;
    svg << "<text x=\"16\" y=\"" << middle << "\" text-anchor=\"middle\" transform=\"rotate(-90 16 "
        << middle << ")\">pin value (each panel its own scale)</text>\n";
}

}  // namespace

void SvgTraceWriter::Finish(std::ostream& svg, const std::vector<AudioTrack>& audio) const {
    // Holds a name for each pin, audio pins included, so it is indexed by pin and not by slot.
    const auto names = TraceColumnNames(m_pins);
    PlotLayout layout = Layout(m_pins, names, audio.size());
    layout.t0 = m_have_start ? m_start : 0;
    layout.t1 = m_have_start ? m_end : 1;
    // Markers after the last row lengthen the axis, so they stay inside the plot.
    for (const auto& m : m_markers) layout.t1 = std::max(layout.t1, m.elapsed_ms);
    // A run with a single moment, say 500 ms, gets the axis 500 to 501, because X and the tick
    // step need a positive span.
    if (layout.t1 <= layout.t0) layout.t1 = layout.t0 + 1;

    Heading(svg, layout, m_title, names);
    // SVG paints in document order, so the marker lines come before the panels to lie beneath the
    // curves.
    EventMarkers(svg, layout, m_columns, m_pins.size(), names, m_markers);
    for (size_t slot = 0; slot < layout.shown.size(); ++slot) {
        const size_t p = layout.shown[slot];
        // The start and the current column width go along, since a column knows only its index and
        // merging may have widened it.
        PinPanel(svg, layout, m_columns, slot, m_pins[p], names[p], m_start, m_width);
    }
    TimeAxis(svg, layout);
    if (!audio.empty()) {
        AudioPanels(svg, audio, layout.audio_top, layout.left, layout.plot_w, layout.panel,
                    layout.gap);
    }
    svg << "</svg>\n";
}

}  // namespace semhost
