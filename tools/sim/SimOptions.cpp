/*
 * Declares the simulator's command line and turns the parsed text into SimSettings. addSimOptions
 * runs first, then the caller parses, then readSimOptions builds the controllers and lays the
 * single-value, per-controller and fault options over them, in that order. The small text parsers
 * below return nullopt on bad input and leave it to readSimOptions and its helpers to word the
 * message. An error ends the reading at once and leaves the settings partly filled, so they are of
 * use only after a true result.
 */
#include "tools/sim/SimOptions.h"

#include <algorithm>
#include <functional>
#include <limits>

namespace sim {

namespace {

// Help text for the value syntaxes that the option table has no room to explain. Nothing ties it
// to the parsers, so a change to parseTempBehaviour, parseFaultRule or parseAddressList has to be
// repeated here.
const QString Description = QStringLiteral(
    "Plays MX7700 temperature controllers on one Modbus ASCII line (7E1), answering\n"
    "function 3 (read holding registers) and 6 (write single register) for the registers\n"
    "0A10 0A20 0A21 0110 0111 0210 0211. Set-points are written within the controller's\n"
    "range (0A21..0A20), hysteresis within -128..127; other values get exception 03.\n"
    "By default it makes a pseudo-terminal and prints\n"
    "its device path as the first line of standard output; give that path as the port.\n"
    "\n"
    "Per-controller options take VALUE for every controller or ADDRESSES=VALUE for some,\n"
    "e.g. --sp1 120 --sp1 3,17=80; addressed values win over plain ones.\n"
    "ADDRESSES is a list of addresses and ranges: 3,17 or 1-32 or 0,5-7.\n"
    "\n"
    "Temperature behaviours (whole numbers on the line, signed 16-bit):\n"
    "  N | const:N              constant\n"
    "  ramp:START:PER_SECOND    START + PER_SECOND x seconds since start\n"
    "  sine:MEAN:AMPLITUDE:PERIOD_S\n"
    "  walk:START:MAX_STEP      random walk, one step of up to MAX_STEP per read\n"
    "\n"
    "Faults, [ADDRESSES=]KIND then one of:\n"
    "  @RATE   with probability RATE (0..1) per request\n"
    "  #N      on the N-th request only\n"
    "  %M      on the first of every M requests (1, M+1, 2M+1, ...)\n"
    "  +N      on the N-th request and every one after it (a controller that goes away)\n"
    "  /M:N    on the last N of every M requests (a controller that goes away and comes back)\n"
    "KIND: timeout (no reply), badlrc (wrong check digits), exception (exception 04),\n"
    "late (complete after --late-ms), split (in pieces, --split-gap apart),\n"
    "noise (junk bytes with a stray ':' before the reply). Each rule counts the requests to\n"
    "its addresses that are answered at all; the first rule that strikes wins. --seed makes\n"
    "rates repeat.\n"
    "On a pseudo-terminal the line is played too: a client set to another speed or framing\n"
    "than --baud 7E1 is not understood (said once on standard error), a request sent while a\n"
    "reply is on the line spoils both, and replies arrive a few characters at a time.\n"
    "At exit the simulator prints its counts to standard error in one line:\n"
    "  kelvimon-sim: requests R replies P timeout T badlrc B exception E late L split S noise N "
    "collided C\n"
    "(requests and replies are those the controllers saw; C more were spoilt by a reply on the "
    "line).");

// Reads a whole decimal number, with blanks around it allowed. The range is checked while the
// value is still an int, because narrowing first would wrap: 40000 would turn into -25536 and look
// valid.
std::optional<qint16> parseInt16(QStringView text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok || v < std::numeric_limits<qint16>::min() || v > std::numeric_limits<qint16>::max()) {
        return std::nullopt;
    }
    return qint16(v);
}

std::optional<double> parseNumber(QStringView text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

// Splits "ADDRESSES=VALUE"; targets stay empty for a plain value.
bool splitAddressed(QStringView text, QList<int> &targets, QStringView &value)
{
    // Only the first '=' separates, so a further one stays in the value and is left to that
    // value's parser. The value is a view into the caller's text and must not outlive it.
    const qsizetype eq = text.indexOf(u'=');
    if (eq < 0) {
        targets.clear();
        value = text;
        return true;
    }
    // An empty address part, as in "=80", fails here because parseAddressList rejects an empty
    // item. A list that was read therefore holds at least one address, and empty targets can only
    // mean a plain value.
    const auto list = parseAddressList(text.first(eq));
    if (!list) {
        return false;
    }
    targets = *list;
    value = text.sliced(eq + 1);
    return true;
}

// Applies one repeatable option to the controllers in two passes: plain values go to every
// controller as they are met, addressed ones wait until all texts are read. T is given explicitly
// by the callers, which lets lambdas convert to the std::function parameters. The controllers must
// already be in the config, and on failure some of them may have been changed.
template<typename T>
bool applyPerController(const QCommandLineParser &parser, const QString &name,
                        const std::function<std::optional<T>(QStringView)> &parse,
                        const std::function<void(ControllerSetup &, const T &)> &set,
                        SimConfig &config, QString &error)
{
    QList<std::pair<QList<int>, T>> addressed;
    for (const QString &text : parser.values(name)) {
        QList<int> targets;
        QStringView valueText;
        if (!splitAddressed(text, targets, valueText)) {
            error = QStringLiteral("--%1: cannot read the addresses of \"%2\"").arg(name, text);
            return false;
        }
        const std::optional<T> value = parse(valueText);
        if (!value) {
            error = QStringLiteral("--%1: cannot read \"%2\"").arg(name, text);
            return false;
        }
        if (targets.isEmpty()) {
            for (auto &[address, setup] : config.controllers) {
                set(setup, *value);
            }
        } else {
            addressed.append({targets, *value});
        }
    }
    // Running after all plain values makes the addressed ones win wherever they stand: "--sp1
    // 3,17=80 --sp1 120" first sets 120 everywhere, then 80 at 3 and 17. Between two addressed
    // values for one controller the later one stays.
    for (const auto &[targets, value] : addressed) {
        for (int address : targets) {
            // A valid bus address may still belong to no controller in this run. Using find rather
            // than operator[] reports it instead of quietly adding a controller.
            auto it = config.controllers.find(address);
            if (it == config.controllers.end()) {
                error = QStringLiteral("--%1: address %2 is not played (see --addresses)")
                            .arg(name)
                            .arg(address);
                return false;
            }
            set(it->second, value);
        }
    }
    return true;
}

// Reads a single-value option, both limits included, and leaves `out` alone on failure. An option
// that was not given yields the default declared in addSimOptions, which passes through the same
// check; one given twice counts with its last value.
bool readNumber(const QCommandLineParser &parser, const QString &name, double low, double high,
                double &out, QString &error)
{
    const auto v = parseNumber(parser.value(name));
    if (!v || *v < low || *v > high) {
        error = QStringLiteral("--%1: expected a number from %2 to %3, not \"%4\"")
                    .arg(name)
                    .arg(low)
                    .arg(high)
                    .arg(parser.value(name));
        return false;
    }
    out = *v;
    return true;
}

} // namespace

void addSimOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(Description);
    // Lets "-sp1 120" mean the same as "--sp1 120"; by default Qt would take the single dash as a
    // row of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addHelpOption();
    // Options read through readNumber, and "addresses", carry their default as the fourth entry,
    // because readSimOptions parses their value even when they were not given. The per-controller
    // ones name a default only in their description: the real one is whatever ControllerSetup
    // starts with, so the two have to be kept in step.
    parser.addOptions({
        {"addresses", "Addresses played (default 1).", "LIST", "1"},
        {"device", "Use this existing serial device instead of a pseudo-terminal.", "PATH"},
        {"link", "Also make a symbolic link PATH to the line (removed at exit).", "PATH"},
        {"baud", "Line speed; replies take the time the line would (default 9600).", "N", "9600"},
        {"turnaround", "Time a controller takes to start its reply (default 2).", "MS", "2"},
        {"temp", "Temperature behaviour (register 0A10), default const:25.", "[A=]BEHAVIOUR"},
        {"temp-hi", "Upper range limit, register 0A20 (default 1300).", "[A=]N"},
        {"temp-lo", "Lower range limit, register 0A21 (default -11).", "[A=]N"},
        {"sp1", "Set-point 1, register 0110 (default 100).", "[A=]N"},
        {"sp2", "Set-point 2, register 0111 (default 50).", "[A=]N"},
        {"hst1", "Hysteresis 1, register 0210 (default 2).", "[A=]N"},
        {"hst2", "Hysteresis 2, register 0211 (default 2).", "[A=]N"},
        {"echo-offset",
         "Add N to every value written: the controller takes and echoes that instead "
         "(default 0).",
         "[A=]N"},
        {"write-log",
         "Log every write request received, one line each (address, register, value sent, "
         "taken or refused), to PATH; - for standard error.",
         "PATH"},
        {"distinct",
         "Every register of every controller its own value, address x 100 plus 50 (0A10), 90 "
         "(0A20), 10 (0A21), 70 (0110), 30 (0111), 1 (0210), 2 (0211); the options above still "
         "win."},
        {"fault", "Inject a fault; repeatable (syntax above).", "RULE"},
        {"late-ms", "When a late reply completes, after the request began (default 150).", "MS",
         "150"},
        {"split-gap", "Gap between the pieces of a split reply (default 5).", "MS", "5"},
        {"split-pieces", "Pieces of a split reply (default 3).", "N", "3"},
        {"seed", "Seed of the fault rates, the noise and the random walks (default 1).", "N", "1"},
        {"verbose",
         "Log every request and reply, and the gap before each request, to standard error."},
        {"quit-with-parent", "Quit when the process that started the simulator ends."},
    });
}

bool readSimOptions(const QCommandLineParser &parser, SimSettings &settings, QString &error)
{
    SimConfig &config = settings.sim;
    const auto addresses = parseAddressList(parser.value("addresses"));
    if (!addresses) {
        error = QStringLiteral("--addresses: cannot read \"%1\"").arg(parser.value("addresses"));
        return false;
    }
    // The controllers come before everything else, since the per-controller options and the fault
    // rules look their addresses up in this map. Starting from distinctSetup or a default setup is
    // also what lets those later options override single values.
    config.controllers.clear();
    const bool distinct = parser.isSet("distinct");
    for (int a : *addresses) {
        config.controllers[a] = distinct ? distinctSetup(a) : ControllerSetup{};
    }

    // readNumber delivers doubles, so the three whole-number settings pass through these and are
    // converted afterwards.
    double baud = 0;
    double pieces = 0;
    double seed = 0;
    // The chain stops at the first option that fails, so `error` describes that one and is not
    // overwritten by a later one.
    if (!readNumber(parser, "baud", 50, 4000000, baud, error) ||
        !readNumber(parser, "turnaround", 0, 10000, config.turnaroundMs, error) ||
        !readNumber(parser, "late-ms", 0, 60000, config.lateMs, error) ||
        !readNumber(parser, "split-gap", 0, 10000, config.splitGapMs, error) ||
        !readNumber(parser, "split-pieces", 2, 64, pieces, error) ||
        !readNumber(parser, "seed", 0, 4294967295.0, seed, error)) {
        return false;
    }
    // The conversions drop any fraction: "--split-pieces 3.9" gives 3. The limit of 4294967295 on
    // the seed is the largest value a quint32 holds.
    config.baud = qint32(baud);
    config.splitPieces = int(pieces);
    config.seed = quint32(seed);

    using Set16 = std::function<void(ControllerSetup &, const qint16 &)>;
    const std::function<std::optional<qint16>(QStringView)> int16 = parseInt16;
    // Pairs each 16-bit option with the field it fills. A new option of this sort needs a row here
    // and an entry in addSimOptions under the same name, as the parser is asked by that name.
    const std::pair<const char *, Set16> fields[] = {
        {"temp-hi", [](ControllerSetup &s, const qint16 &v) { s.tempHi = v; }},
        {"temp-lo", [](ControllerSetup &s, const qint16 &v) { s.tempLo = v; }},
        {"sp1", [](ControllerSetup &s, const qint16 &v) { s.sp1 = v; }},
        {"sp2", [](ControllerSetup &s, const qint16 &v) { s.sp2 = v; }},
        {"hst1", [](ControllerSetup &s, const qint16 &v) { s.hst1 = v; }},
        {"hst2", [](ControllerSetup &s, const qint16 &v) { s.hst2 = v; }},
        {"echo-offset", [](ControllerSetup &s, const qint16 &v) { s.echoOffset = v; }},
    };
    for (const auto &[name, set] : fields) {
        if (!applyPerController<qint16>(parser, QString::fromLatin1(name), int16, set, config,
                                        error)) {
            return false;
        }
    }
    if (!applyPerController<TempBehaviour>(
            parser, "temp", parseTempBehaviour,
            [](ControllerSetup &s, const TempBehaviour &t) { s.temp = t; }, config, error)) {
        return false;
    }

    config.faults.clear();
    // Rules are appended in the order given, which matters because the first rule that strikes
    // wins. A rule without addresses skips the check below and is accepted as it is.
    for (const QString &text : parser.values("fault")) {
        const auto rule = parseFaultRule(text);
        if (!rule) {
            error = QStringLiteral("--fault: cannot read \"%1\"").arg(text);
            return false;
        }
        for (int a : rule->addresses) {
            if (config.controllers.count(a) == 0) {
                error =
                    QStringLiteral("--fault: address %1 is not played (see --addresses)").arg(a);
                return false;
            }
        }
        config.faults.append(*rule);
    }

    settings.device = parser.value("device");
    settings.link = parser.value("link");
    settings.writeLog = parser.value("write-log");
    settings.verbose = parser.isSet("verbose");
    settings.quitWithParent = parser.isSet("quit-with-parent");
    return true;
}

// One bad item makes the whole list fail, so "3,,5" gives nullopt and not 3 and 5.
std::optional<QList<int>> parseAddressList(QStringView text)
{
    QList<int> addresses;
    const auto readAddress = [](QStringView t) -> std::optional<int> {
        bool ok = false;
        const int v = t.trimmed().toInt(&ok);
        return ok && IsBusAddress(v) ? std::optional<int>(v) : std::nullopt;
    };
    for (QStringView item : text.split(u',')) {
        // A single address is treated as a range with equal ends. Only the first dash splits, so
        // "1-3-5" fails on the upper end "3-5", and "-5" fails on its empty lower end.
        const qsizetype dash = item.indexOf(u'-');
        const auto low = readAddress(dash < 0 ? item : item.first(dash));
        const auto high = dash < 0 ? low : readAddress(item.sliced(dash + 1));
        if (!low || !high || *low > *high) {
            return std::nullopt;
        }
        // Overlapping items are merged here: "5-7,6" gives 5, 6, 7. The sort afterwards makes the
        // result independent of the typing order.
        for (int a = *low; a <= *high; ++a) {
            if (!addresses.contains(a)) {
                addresses.append(a);
            }
        }
    }
    std::sort(addresses.begin(), addresses.end());
    return addresses;
}

// Splits at the colons and reads all parts after the first as numbers before looking at the kind,
// so numbers[0] is the part right after the kind. The count must match the kind exactly.
std::optional<TempBehaviour> parseTempBehaviour(QStringView text)
{
    const QList<QStringView> parts = text.trimmed().split(u':');
    QList<double> numbers;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const auto v = parseNumber(parts[i]);
        if (!v) {
            return std::nullopt;
        }
        numbers.append(*v);
    }
    TempBehaviour t;
    const QStringView kind = parts.first();
    // Without a colon the text has to be the number itself, so "const" alone is refused. The kind
    // is not set here or for "const:N" and keeps the default of TempBehaviour.
    if (parts.size() == 1) {
        const auto v = parseNumber(kind);
        if (!v) {
            return std::nullopt;
        }
        t.start = *v;
        return t;
    }
    if (kind == u"const" && numbers.size() == 1) {
        t.start = numbers[0];
    } else if (kind == u"ramp" && numbers.size() == 2) {
        t.kind = TempBehaviour::Kind::Ramp;
        t.start = numbers[0];
        // `rate` has a different meaning for each kind: degrees per second for a ramp, the
        // amplitude for a sine, the largest step for a walk. "sine:200:50:60" gives start 200,
        // rate 50 and period 60.
        t.rate = numbers[1];
    } else if (kind == u"sine" && numbers.size() == 3 && numbers[2] > 0) {
        t.kind = TempBehaviour::Kind::Sine;
        t.start = numbers[0];
        t.rate = numbers[1];
        t.period = numbers[2];
    } else if (kind == u"walk" && numbers.size() == 2 && numbers[1] >= 0) {
        t.kind = TempBehaviour::Kind::Walk;
        t.start = numbers[0];
        t.rate = numbers[1];
    } else {
        return std::nullopt;
    }
    return t;
}

std::optional<FaultRule> parseFaultRule(QStringView text)
{
    FaultRule rule;
    QStringView body;
    if (!splitAddressed(text.trimmed(), rule.addresses, body)) {
        return std::nullopt;
    }
    qsizetype mark = -1;
    // The earliest mark separates the kind from the amount, because an amount may contain a mark
    // character too: in "timeout@1e+0" the '@' at 7 is taken and the '+' at 10 stays part of the
    // rate.
    for (QChar c : {QChar(u'@'), QChar(u'#'), QChar(u'%'), QChar(u'+'), QChar(u'/')}) {
        const qsizetype at = body.indexOf(c);
        if (at >= 0 && (mark < 0 || at < mark)) {
            mark = at;
        }
    }
    // -1 means no mark at all, 0 a mark with no kind before it.
    if (mark <= 0) {
        return std::nullopt;
    }
    const QStringView kind = body.first(mark);
    const QStringView amount = body.sliced(mark + 1);
    bool known = false;
    // Comparing with faultName keeps the spelling in one place, but a new FaultKind can be given
    // on the command line only once it is added to this list.
    for (FaultKind k : {FaultKind::Silence, FaultKind::BadLrc, FaultKind::Exception,
                        FaultKind::Late, FaultKind::Split, FaultKind::Noise}) {
        if (kind == faultName(k)) {
            rule.kind = k;
            known = true;
        }
    }
    if (!known) {
        return std::nullopt;
    }
    if (body[mark] == u'@') {
        const auto rate = parseNumber(amount);
        if (!rate || *rate < 0 || *rate > 1) {
            return std::nullopt;
        }
        rule.when = FaultRule::When::Rate;
        rule.rate = *rate;
        return rule;
    }
    bool ok = false;
    if (body[mark] == u'/') {
        const qsizetype colon = amount.indexOf(u':');
        if (colon < 0) {
            return std::nullopt;
        }
        bool lengthOk = false;
        // For "/M:N", `n` holds M and `length` holds N: "late/10:3" strikes requests 8, 9 and 10
        // of every 10. N may equal M. M = 0 needs no test of its own, since N must be at least 1
        // and no larger than M.
        rule.n = amount.first(colon).toULongLong(&ok);
        rule.length = amount.sliced(colon + 1).toULongLong(&lengthOk);
        if (!ok || !lengthOk || rule.length == 0 || rule.length > rule.n) {
            return std::nullopt;
        }
        rule.when = FaultRule::When::Away;
        return rule;
    }
    const quint64 n = amount.toULongLong(&ok);
    // Requests are counted from 1, so 0 names none of them.
    if (!ok || n == 0) {
        return std::nullopt;
    }
    // Only '#', '+' and '%' get this far, which is why the last branch can take '%' without
    // testing for it. A new mark would need its own case, or it would be read as Every.
    rule.when = body[mark] == u'#'   ? FaultRule::When::Nth
                : body[mark] == u'+' ? FaultRule::When::From
                                     : FaultRule::When::Every;
    rule.n = n;
    return rule;
}

} // namespace sim
