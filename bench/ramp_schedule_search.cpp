// The search over instruction orders that engine_neon_ramp.S's loop came
// from, as a program (bench/ramp_schedule_search.sh builds and runs it):
// reads the loop of the file (label 1 to its b.ne), keeps every order of it
// that keeps each register's order of reads and writes, every load on its
// side of every store (a load and a store of the loop may touch the same
// memory as far as the order goes) and the branch last, and climbs from a
// starting order to a faster one, one move of one instruction at a time,
// by llvm-mca's cycles per iteration on the six core models of
// bench/neon_mca.sh. A move is kept where no model gets slower and their
// sum drops. Prints each improvement and, at the end, the best order as the
// lines of the loop.
//
// Each order is timed as bench/neon_block_mca.sh times a whole block: one
// straight sequence that starts with the same fixed cmp x2, #0x7e, here
// followed by the loop written out COPIES times. llvm-mca times every subs
// by the form of the first subs or cmp of the sequence, and a compare with
// an immediate comes before the loop in a block: the loop's own subs alone
// would time it 2 cycles an iteration faster on the A53's model and 3 on
// the A55's than any block runs it.
//
// Usage: ramp_schedule_search RAMP_S [START [MOVES [SEED]]]
//   START  file (the file's own order, the default) or shuffled (a random
//          order that keeps the rules, from SEED)
//   MOVES  moves tried (default 3000)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char* const MODELS[] = {"cortex-a53", "cortex-a55", "cortex-a72", "neoverse-n1", "neoverse-v1", "neoverse-v2"};
constexpr int MODEL_COUNT = 6;
// Iterations of the loop in the sequence llvm-mca times.
constexpr int COPIES = 200;

struct Instruction {
    std::string text;
    std::set<std::string> reads, writes;
    bool load = false, store = false, branch = false;
};

// "x3", "v17" for the registers of an operand, the flags as "nzcv".
std::string register_of(const std::string& token)
{
    static const std::regex reg(R"(^([xwvqsd])([0-9]+)\b)");
    std::smatch m;
    if (!std::regex_search(token, m, reg)) return "";
    const char kind = m[1].str()[0];
    return std::string(kind == 'x' || kind == 'w' ? "x" : "v") + m[2].str();
}

Instruction parse(const std::string& line)
{
    Instruction in;
    in.text = line;
    std::string body = line.substr(0, line.find("//"));
    std::istringstream words(body);
    std::string op;
    words >> op;
    std::string rest;
    std::getline(words, rest);
    std::vector<std::string> operands;
    std::string cur;
    for (char c : rest) {
        if (c == ',' || c == '[' || c == ']' || c == ' ' || c == '\t') {
            if (!cur.empty()) operands.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) operands.push_back(cur);
    in.load = op.rfind("ld", 0) == 0;
    in.store = op.rfind("st", 0) == 0;
    in.branch = op[0] == 'b';
    if (in.branch) {
        in.reads.insert("nzcv");
        return in;
    }
    for (size_t i = 0; i < operands.size(); ++i) {
        const std::string r = register_of(operands[i]);
        if (r.empty()) continue;
        const bool destination = i == 0 && !in.store;
        if (destination) in.writes.insert(r);
        // fmla and fmls add to their destination.
        if (!destination || op == "fmla" || op == "fmls") in.reads.insert(r);
    }
    if (op == "subs" || op == "adds" || op == "cmp") in.writes.insert("nzcv");
    return in;
}

bool intersect(const std::set<std::string>& a, const std::set<std::string>& b)
{
    for (const std::string& x : a)
        if (b.count(x)) return true;
    return false;
}

// Whether a, written before b, must stay before it.
bool ordered(const Instruction& a, const Instruction& b)
{
    return intersect(a.writes, b.reads) || intersect(a.writes, b.writes) || intersect(a.reads, b.writes) ||
           (a.load && b.store) || (a.store && b.load) || b.branch;
}

class Search {
public:
    explicit Search(std::vector<Instruction> loop) : loop_(std::move(loop))
    {
        const size_t n = loop_.size();
        before_.assign(n, std::vector<bool>(n, false));
        for (size_t i = 0; i < n; ++i)
            for (size_t j = i + 1; j < n; ++j) before_[i][j] = ordered(loop_[i], loop_[j]);
        char dir[] = "/tmp/ramp_schedule_XXXXXX";
        dir_ = mkdtemp(dir);
    }

    // Whether `order` (indices into the file's loop) keeps every rule.
    bool legal(const std::vector<int>& order) const
    {
        std::vector<int> position(order.size());
        for (size_t p = 0; p < order.size(); ++p) position[order[p]] = static_cast<int>(p);
        for (size_t i = 0; i < order.size(); ++i)
            for (size_t j = i + 1; j < order.size(); ++j)
                if (before_[i][j] && position[i] > position[j]) return false;
        return true;
    }

    // Cycles per iteration on each model (the six run side by side).
    std::vector<double> cycles(const std::vector<int>& order) const
    {
        const std::string file = dir_ + "/loop.s";
        {
            std::ofstream out(file);
            out << ".Ltop:\n\tcmp x2, #0x7e\n";
            for (int copy = 0; copy < COPIES; ++copy) {
                for (int i : order) {
                    std::string text = loop_[i].text;
                    if (loop_[i].branch) text = "b.ne .Ltop";
                    out << "\t" << text << "\n";
                }
            }
        }
        FILE* pipes[MODEL_COUNT];
        for (int m = 0; m < MODEL_COUNT; ++m) {
            const std::string command = std::string("llvm-mca-19 -mtriple=aarch64-linux-gnu -mcpu=") + MODELS[m] +
                                        " -iterations=1 " + file + " 2>/dev/null";
            pipes[m] = popen(command.c_str(), "r");
        }
        std::vector<double> result;
        for (FILE* p : pipes) {
            char line[512];
            double total = 0;
            while (p && fgets(line, sizeof line, p)) std::sscanf(line, "Total Cycles: %lf", &total);
            if (p) pclose(p);
            result.push_back(total > 0 ? total / COPIES : 1e9);
        }
        return result;
    }

    // A random order that keeps every rule: a topological order with ties
    // broken at random.
    std::vector<int> shuffled(std::mt19937& rng) const
    {
        const size_t n = loop_.size();
        std::vector<int> order, waiting(n, 0);
        for (size_t i = 0; i < n; ++i)
            for (size_t j = 0; j < i; ++j) waiting[i] += before_[j][i];
        std::vector<bool> placed(n, false);
        while (order.size() < n) {
            std::vector<int> ready;
            for (size_t i = 0; i < n; ++i)
                if (!placed[i] && waiting[i] == 0) ready.push_back(static_cast<int>(i));
            const int pick = ready[rng() % ready.size()];
            placed[pick] = true;
            order.push_back(pick);
            for (size_t j = 0; j < n; ++j)
                if (before_[pick][j]) --waiting[j];
        }
        return order;
    }

    const std::vector<Instruction>& loop() const { return loop_; }

private:
    std::vector<Instruction> loop_;
    std::vector<std::vector<bool>> before_;
    std::string dir_;
};

double sum(const std::vector<double>& v)
{
    double s = 0;
    for (double x : v) s += x;
    return s;
}

void print(const char* what, const std::vector<double>& c)
{
    std::printf("%-28s", what);
    for (double x : c) std::printf(" %7.3f", x / 32.0);
    std::printf("   (cycles per channel-sample)\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s RAMP_S [file|shuffled [MOVES [SEED]]]\n", argv[0]);
        return 2;
    }
    const std::string start = argc > 2 ? argv[2] : "file";
    const int moves = argc > 3 ? std::atoi(argv[3]) : 3000;
    std::mt19937 rng(argc > 4 ? std::atoi(argv[4]) : 1);

    std::ifstream in(argv[1]);
    std::vector<Instruction> loop;
    bool on = false;
    for (std::string line; std::getline(in, line);) {
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        line = line.substr(first);
        if (line == "1:") { on = true; continue; }
        if (!on || line.rfind("//", 0) == 0) continue;
        loop.push_back(parse(line));
        if (line.rfind("b.ne", 0) == 0) break;
    }
    if (loop.empty() || !loop.back().branch) {
        std::fprintf(stderr, "no loop from label 1 to a b.ne in %s\n", argv[1]);
        return 1;
    }

    Search search(loop);
    std::vector<int> file_order(loop.size());
    for (size_t i = 0; i < loop.size(); ++i) file_order[i] = static_cast<int>(i);
    const std::vector<double> file_cycles = search.cycles(file_order);
    std::printf("%-28s", "model");
    for (const char* m : MODELS) std::printf(" %7.7s", m + (m[0] == 'c' ? 7 : 9));
    std::printf("\n");
    print("the file's order", file_cycles);

    std::vector<int> best = start == "shuffled" ? search.shuffled(rng) : file_order;
    std::vector<double> best_cycles = search.cycles(best);
    if (start == "shuffled") print("random start", best_cycles);
    const int n = static_cast<int>(loop.size());
    for (int tried = 0; tried < moves; ++tried) {
        // One instruction moved to another place, if the rules allow it.
        std::vector<int> candidate = best;
        const int from = static_cast<int>(rng() % (n - 1)), to = static_cast<int>(rng() % (n - 1));
        if (from == to) continue;
        const int moved = candidate[from];
        candidate.erase(candidate.begin() + from);
        candidate.insert(candidate.begin() + to, moved);
        if (!search.legal(candidate)) continue;
        const std::vector<double> c = search.cycles(candidate);
        bool no_worse = true;
        for (int m = 0; m < MODEL_COUNT; ++m) no_worse = no_worse && c[m] <= best_cycles[m] + 1e-9;
        if (!no_worse || sum(c) >= sum(best_cycles) - 1e-9) {
            // Equal on every model: take it too, to move across plateaus.
            if (!(no_worse && sum(c) <= sum(best_cycles) + 1e-9)) continue;
            best = candidate;
            continue;
        }
        best = candidate;
        best_cycles = c;
        char what[64];
        std::snprintf(what, sizeof what, "after %d moves", tried + 1);
        print(what, best_cycles);
    }
    print("best found", best_cycles);
    bool as_file = true;
    for (int m = 0; m < MODEL_COUNT; ++m) as_file = as_file && best_cycles[m] <= file_cycles[m] + 1e-9;
    std::printf("%s\n", as_file ? "as fast as the file's order or faster on every model"
                                : "slower than the file's order on some model");
    for (int i : best) std::printf("    %s\n", search.loop()[i].text.c_str());
}
