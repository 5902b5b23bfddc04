/*
 * Turns D3DX effect HLSL into GLSL stages for the GL device. RewriteEffectSource tokenises the
 * effect and drops techniques and effect-only objects. It strips annotations and semantics from
 * global parameters, splits each sampler into a texture and a SamplerState, and rewrites
 * tex2D-style calls on them as method calls. AddEntryPoint can append a wrapper that binds a
 * compile call's arguments to the function's uniform parameters. CompileStage compiles to SPIR-V,
 * has TranslateStage turn that into GLSL 330 with fixed names for inputs, outputs, constants and
 * samplers plus a main that adds Direct3D's behaviour, and keeps results in a process-wide cache.
 */
#include "platform/d3dx9/effect_shader.h"

#include <spirv_cross/spirv_cross_c.h>

#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "platform/d3d9/d3d9_types.h"
#include "platform/d3d9/gl_renderer.h"
#include "platform/d3dx9/shader_compiler.h"
#include "platform/d3dx9/testing.h"

namespace platform::d3dx9 {
namespace {

// ---- Tokens over the source -----------------------------------------------------
struct Tok {
  // Directive is a whole `#` line that begins a line; begin and end are byte offsets into the
  // source, end exclusive.
  enum Kind { Identifier, Number, String, Punct, Directive } kind;
  size_t begin, end;
};

// Never fails: anything it does not know becomes a one-character token.
std::vector<Tok> Tokenise(std::string_view s) {
  std::vector<Tok> out;
  size_t i = 0;
  // True while only whitespace has been seen since the last newline, so a `#` counts as a
  // directive only at a line's start.
  bool lineStart = true;
  while (i < s.size()) {
    char c = s[i];
    if (c == '\n') {
      lineStart = true;
      ++i;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
      while (i < s.size() && s[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      // An unterminated block comment swallows the rest of the source.
      size_t e = s.find("*/", i + 2);
      i = e == std::string_view::npos ? s.size() : e + 2;
      continue;
    }
    const size_t b = i;
    // The directive stops before its newline, which the next pass sees, so lineStart is set again
    // for the following line.
    if (c == '#' && lineStart) {
      while (i < s.size() && s[i] != '\n') ++i;
      out.push_back({Tok::Directive, b, i});
      continue;
    }
    lineStart = false;
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_')) ++i;
      out.push_back({Tok::Identifier, b, i});
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      // Letters, digits and dots continue a number, and a sign only after e or E, so `2.0e+1f` and
      // `0x1F` are each one token; `s[i - 1]` is in range because i is past b here.
      while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '.' ||
                              ((s[i] == '+' || s[i] == '-') && (s[i - 1] == 'e' || s[i - 1] == 'E')))) {
        ++i;
      }
      out.push_back({Tok::Number, b, i});
    } else if (c == '"') {
      // A string stops at its closing quote or at the line's end, so an unclosed one covers only
      // its own line.
      ++i;
      while (i < s.size() && s[i] != '"' && s[i] != '\n') ++i;
      if (i < s.size() && s[i] == '"') ++i;
      out.push_back({Tok::String, b, i});
    } else {
      // Every other character is its own token, so `<=` arrives as `<` and `=`, and `==` as two
      // `=` tokens.
      ++i;
      out.push_back({Tok::Punct, b, i});
    }
  }
  return out;
}

// ASCII lower case through std::tolower, used only to compare type names.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Rewrites a whole effect statement by statement into out_; last_ is the last token emitted, from
// which Newlines rebuilds the spacing between tokens.
class Rewriter {
 public:
  // samplers_ is held by reference and s_ is a view, so the map and the source must outlive the
  // Rewriter.
  Rewriter(std::string_view s, const std::map<std::string, int>& samplers)
      : s_(s), toks_(Tokenise(s)), samplers_(samplers) {}

  // Directives go out verbatim on a line of their own; each other statement is the range
  // StatementEnd finds, which Statement may emit, rewrite or drop whole.
  std::string Run() {
    size_t i = 0;
    while (i < toks_.size()) {
      if (toks_[i].kind == Tok::Directive) {
        Newlines(i);
        out_ += Text(i);
        out_ += '\n';
        last_ = i;
        ++i;
        continue;
      }
      // The first token here is never a directive, so end is always past i and the loop advances.
      size_t end = StatementEnd(i);
      Statement(i, end);
      i = end;
    }
    return out_;
  }

 private:
  std::string_view Text(size_t i) const { return s_.substr(toks_[i].begin, toks_[i].end - toks_[i].begin); }
  // Bounds-checked, so look-ahead past the last token is simply false.
  bool Is(size_t i, const char* text) const { return i < toks_.size() && Text(i) == text; }

  // Keeps the source's line breaks, so compiler messages point at its lines.
  void Newlines(size_t i) {
    // The gap runs from the end of the last emitted token, so the newlines of dropped statements
    // in between are kept too.
    size_t from = last_ == SIZE_MAX ? 0 : toks_[last_].end;
    size_t to = toks_[i].begin;
    size_t lines = from < to ? static_cast<size_t>(std::count(s_.begin() + static_cast<long>(from),
                                                             s_.begin() + static_cast<long>(to), '\n'))
                             : 0;
    // Example: two newlines between the tokens give two newlines; tokens that touch in the source,
    // as in `x=1`, get nothing between them, and any other gap on one line becomes a single space.
    if (lines) {
      out_.append(lines, '\n');
    } else if (!out_.empty() && (from < to || last_ == SIZE_MAX)) {
      out_ += ' ';
    }
  }
  void Emit(size_t i) {
    Newlines(i);
    out_ += Text(i);
    last_ = i;
  }
  // Puts replacement text where token i stood, with i's leading spacing; callers may move last_
  // further, as Sample does.
  void EmitText(size_t i, std::string_view text) {
    Newlines(i);
    out_ += text;
    last_ = i;
  }

  static bool IsTechnique(std::string_view w) {
    return w == "technique" || w == "technique9" || w == "technique10" || w == "technique11" || w == "Technique";
  }
  // `<` opening an annotation rather than a template argument list.
  bool OpensAnnotation(size_t i, size_t start) const {
    if (!Is(i, "<") || i == start) return false;
    std::string_view prev = Text(i - 1);
    // `vector<`, `matrix<` and any `Texture...<` open template arguments; an annotation follows
    // the parameter's name or an array's `]`, as in `float4 c <string UIName = "x";> = 1;`.
    if (prev == "vector" || prev == "matrix" || prev.rfind("Texture", 0) == 0) return false;
    return toks_[i - 1].kind == Tok::Identifier || prev == "]";
  }

  // Returns one past the last token of the statement that starts at i. A `;` at the outermost
  // level ends it. So does the closing `}` of a technique or of a function, where a top-level `(`
  // came before and no top-level `=`. Thus `float4 f(float2 uv) : COLOR { ... }` ends at its
  // brace, while `sampler S = sampler_state { ... };` and `struct T { ... };` run on to their `;`.
  size_t StatementEnd(size_t i) const {
    const size_t start = i;
    const bool technique = IsTechnique(Text(i));
    int depth = 0, angle = 0;
    bool sawParen = false, sawEquals = false;
    for (; i < toks_.size(); ++i) {
      std::string_view t = Text(i);
      // A directive between statements is never swallowed: the statement ends just before it.
      if (toks_[i].kind == Tok::Directive && depth == 0) return i;
      // Annotation contents are skipped with their own count, so the `;` and `=` inside them
      // neither end the statement nor mark it as an initialiser.
      if (depth == 0 && angle == 0 && OpensAnnotation(i, start)) {
        angle = 1;
        continue;
      }
      if (angle > 0 && depth == 0) {
        if (t == "<") ++angle;
        if (t == ">") --angle;
        continue;
      }
      if (t == "(" || t == "[" || t == "{") {
        if (depth == 0 && t == "(") sawParen = true;
        ++depth;
      } else if (t == ")" || t == "]" || t == "}") {
        if (depth > 0) --depth;
        if (depth == 0 && t == "}" && (technique || (sawParen && !sawEquals))) {
          // A `;` right after such a brace belongs to the same statement.
          return Is(i + 1, ";") ? i + 2 : i + 1;
        }
      } else if (depth == 0 && t == "=") {
        sawEquals = true;
      } else if (depth == 0 && t == ";") {
        return i + 1;
      }
    }
    return toks_.size();
  }

  // Decides what each top-level statement becomes: dropped, replaced by a sampler pair, copied
  // through Body, or emitted as a parameter without effect-only syntax.
  void Statement(size_t b, size_t e) {
    size_t k = b;
    bool isStatic = false;
    // Leading qualifiers are skipped to find the type; `static` or `const` among them later sends
    // the whole statement through Body unchanged.
    while (k < e && toks_[k].kind == Tok::Identifier) {
      std::string_view w = Text(k);
      if (w == "static" || w == "const") isStatic = true;
      if (w != "shared" && w != "uniform" && w != "static" && w != "const" && w != "extern" && w != "volatile") break;
      ++k;
    }
    if (k >= e) return;
    const std::string type = Lower(Text(k));
    // Techniques and passes have no place in the shader and are dropped whole.
    if (IsTechnique(Text(b)) || IsTechnique(Text(k))) return;
    if (type == "string" || type == "texture" || type == "texture1d" || type == "texture2d" || type == "texture3d" ||
        type == "texturecube") {
      // Effect-only objects; Direct3D 10-style Texture2D<...> keeps its
      // template form and is kept.
      if (!(Is(k + 1, "<") && type != "string" && type != "texture")) return;
    }
    // Every sampler kind becomes a texture and a SamplerState, the pair that Sample's method calls
    // use. samplerCUBE maps to TextureCube, sampler3D to Texture3D and all others, sampler1D
    // included, to Texture2D. A sampler with no name after its type is dropped.
    if (type == "sampler" || type == "sampler1d" || type == "sampler2d" || type == "sampler3d" ||
        type == "samplercube" || type == "sampler_state") {
      if (k + 1 < e && toks_[k + 1].kind == Tok::Identifier) {
        std::string name(Text(k + 1));
        const char* kind = type == "samplercube" ? "TextureCube" : type == "sampler3d" ? "Texture3D" : "Texture2D";
        // Example: `sampler2D Diffuse = sampler_state {...};` becomes `Texture2D<float4>
        // Diffuse__t; SamplerState Diffuse__s;`, and its state block is dropped.
        EmitText(b, std::string(kind) + "<float4> " + name + "__t; SamplerState " + name + "__s;");
      }
      return;
    }
    // A `(` before any `=` or `{` makes it a function; in `float4 x = mul(a, b);` the `=` comes
    // first, so it stays a parameter.
    bool function = false;
    for (size_t i = k; i < e; ++i) {
      if (Is(i, "(")) function = true;
      if (Is(i, "=") || Is(i, "{")) break;
    }
    if (function || type == "struct" || type == "typedef" || type == "cbuffer" || isStatic) {
      Body(b, e);
      return;
    }
    // A global parameter: without `shared`, annotations and semantics.
    int depth = 0;
    // Example: `shared float4x4 World : WORLD <string x = "y";> = ...;` is emitted as `float4x4
    // World = ...;`. Only the outermost level is stripped, and the initialiser is emitted without
    // tex rewriting.
    for (size_t i = b; i < e; ++i) {
      std::string_view t = Text(i);
      if (depth == 0 && t == "shared") continue;
      // i starts on the `<`, so the count is 1 at once and the loop stops on the matching `>`,
      // which the outer loop's increment then steps past.
      if (depth == 0 && OpensAnnotation(i, b)) {
        int angle = 0;
        for (; i < e; ++i) {
          if (Is(i, "<")) ++angle;
          if (Is(i, ">") && --angle == 0) break;
        }
        continue;
      }
      // `: register(...)` and `: packoffset(...)` bind the parameter and are kept; any other `:
      // NAME` is a semantic and both tokens are skipped.
      if (depth == 0 && t == ":" && i + 1 < e && Text(i + 1) != "register" && Text(i + 1) != "packoffset") {
        ++i;  // the semantic
        continue;
      }
      if (t == "(" || t == "[" || t == "{") ++depth;
      if ((t == ")" || t == "]" || t == "}") && depth > 0) --depth;
      Emit(i);
    }
  }

  // Copies tokens, turning tex2D-style calls on known samplers into method calls.
  void Body(size_t b, size_t e) {
    // Only the shape `NAME ( S ,` with S a key of samplers_ and NAME starting with tex is tried.
    for (size_t i = b; i < e; ++i) {
      if (toks_[i].kind == Tok::Identifier && Is(i + 1, "(") && i + 2 < e && samplers_.count(std::string(Text(i + 2))) &&
          Is(i + 3, ",")) {
        std::string call(Text(i));
        if (call.rfind("tex", 0) == 0) {
          size_t close = Matching(i + 1, e);
          if (close < e && Sample(call, i, close)) {
            i = close;
            continue;
          }
        }
      }
      // When Sample declines, only the call's name is emitted and the loop goes on inside its
      // arguments, so sampler calls nested in them are still rewritten.
      Emit(i);
    }
  }

  // Counts only parentheses; returns e when the `(` at open has no match inside the range.
  size_t Matching(size_t open, size_t e) const {
    int depth = 0;
    for (size_t i = open; i < e; ++i) {
      if (Is(i, "(")) ++depth;
      if (Is(i, ")") && --depth == 0) return i;
    }
    return e;
  }

  // tex2D(S, args...) at tokens [i, close].
  bool Sample(const std::string& call, size_t i, size_t close) {
    // Arguments are split at top-level commas from i + 4, just past `tex2D ( S ,`. Each is
    // rewritten by an inner Rewriter with its own out_, so this out_ changes only when the whole
    // call succeeds.
    const std::string sampler(Text(i + 2));
    // The arguments after the sampler, each rewritten on its own.
    std::vector<std::string> args;
    size_t from = i + 4;
    int depth = 0;
    for (size_t k = from; k <= close; ++k) {
      if (Is(k, "(") || Is(k, "[")) ++depth;
      if ((Is(k, ")") || Is(k, "]")) && depth > 0 && k != close) --depth;
      if ((depth == 0 && Is(k, ",")) || k == close) {
        // An empty argument, as in `tex2D(S, )`, is left unrewritten.
        if (k == from) return false;
        Rewriter inner(*this, from, k);
        args.push_back(inner.out_);
        from = k + 1;
      }
    }
    const std::string t = sampler + "__t", s = sampler + "__s";
    std::string text;
    // tex1D, tex2D, tex3D and texCUBE share one mapping: one argument gives Sample and three, the
    // coordinate and its two derivatives, give SampleGrad. Other names and argument counts, such
    // as tex2Dgrad or tex3Dlod, return false and stay as written.
    const std::string base = call == "tex2D" || call == "tex1D" || call == "tex3D" || call == "texCUBE" ? "plain" : call;
    if (base == "plain" && args.size() == 1) {
      text = t + ".Sample(" + s + ", " + args[0] + ")";
    } else if (base == "plain" && args.size() == 3) {
      text = t + ".SampleGrad(" + s + ", " + args[0] + ", " + args[1] + ", " + args[2] + ")";
    } else if ((call == "tex2Dlod" || call == "texCUBElod") && args.size() == 1) {
      const char* xy = call == "tex2Dlod" ? ".xy" : ".xyz";
      // Example: `tex2Dlod(S, float4(uv, 0, 2))` becomes `S__t.SampleLevel(S__s, (float4(uv, 0,
      // 2)).xy, (float4(uv, 0, 2)).w)`, taking the level from w.
      text = t + ".SampleLevel(" + s + ", (" + args[0] + ")" + xy + ", (" + args[0] + ").w)";
    } else if ((call == "tex2Dbias" || call == "texCUBEbias") && args.size() == 1) {
      const char* xy = call == "tex2Dbias" ? ".xy" : ".xyz";
      text = t + ".SampleBias(" + s + ", (" + args[0] + ")" + xy + ", (" + args[0] + ").w)";
    } else if (call == "tex2Dproj" && args.size() == 1) {
      text = t + ".Sample(" + s + ", (" + args[0] + ").xy / (" + args[0] + ").w)";
    } else {
      return false;
    }
    EmitText(i, text);
    // The next token's spacing is measured from the call's `)`, not from its name.
    last_ = close;
    return true;
  }

  // A rewriter of a token range of another (call arguments).
  Rewriter(const Rewriter& outer, size_t b, size_t e) : s_(outer.s_), toks_(outer.toks_), samplers_(outer.samplers_) {
    // Starting from the token before the range lets a newline before the first argument survive.
    // out_ begins empty, so a plain space there adds nothing; the token vector is copied from
    // outer.
    last_ = b > 0 ? b - 1 : SIZE_MAX;
    Body(b, e);
  }

  // View of the caller's source; every Tok offset points into it.
  std::string_view s_;
  std::vector<Tok> toks_;
  const std::map<std::string, int>& samplers_;
  std::string out_;
  // SIZE_MAX means nothing has been emitted yet.
  size_t last_ = SIZE_MAX;
};

}  // namespace

// Fills out and returns true for any source without a NUL byte; that one case sets error and
// leaves out untouched. samplerStages names the samplers whose tex calls are rewritten.
bool RewriteEffectSource(std::string_view source, const std::map<std::string, int>& samplerStages, std::string* out,
                         std::string* error) {
  if (source.find('\0') != std::string_view::npos) {
    *error = "the source holds a null character";
    return false;
  }
  Rewriter r(source, samplerStages);
  // Parameters are written row by row, as D3DX hands matrices over.
  *out = "#pragma pack_matrix(row_major)\n" + r.Run();
  return true;
}

namespace {

// Joins the tokens in [b, e) with single spaces into pieces split at top-level commas. Example:
// `(1, 2), 3` gives `( 1 , 2 )` and `3`. An empty range gives no pieces; a trailing comma gives a
// final empty piece.
std::vector<std::string> SplitTopLevel(std::string_view s, const std::vector<Tok>& toks, size_t b, size_t e) {
  std::vector<std::string> out;
  std::string cur;
  int depth = 0;
  for (size_t i = b; i < e; ++i) {
    std::string_view t = s.substr(toks[i].begin, toks[i].end - toks[i].begin);
    if (t == "(" || t == "[" || t == "{") ++depth;
    if ((t == ")" || t == "]" || t == "}") && depth > 0) --depth;
    if (depth == 0 && t == ",") {
      out.push_back(cur);
      cur.clear();
      continue;
    }
    if (!cur.empty()) cur += ' ';
    cur += t;
  }
  if (!cur.empty() || !out.empty()) out.push_back(cur);
  return out;
}

}  // namespace

// Finds the top-level definition of function. With no arguments the entry is the function itself
// and source is unchanged. Otherwise it appends a wrapper that passes the compile call's values to
// the uniform parameters in order and forwards the others. Example: `float4 PS(uniform int n,
// float2 uv : TEXCOORD0) : COLOR {` with arguments `3` appends `float4 tarvel_entry(float2 uv :
// TEXCOORD0) : COLOR { return PS((3), uv); }`.
bool AddEntryPoint(std::string* source, const std::string& function, const std::string& arguments, std::string* entry,
                   std::string* error) {
  // Whitespace is removed only to test for an empty argument list; the values are split from
  // arguments itself.
  std::string args = arguments;
  args.erase(std::remove_if(args.begin(), args.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
             args.end());
  const std::string_view s = *source;
  const std::vector<Tok> toks = Tokenise(s);
  auto text = [&](size_t i) { return s.substr(toks[i].begin, toks[i].end - toks[i].begin); };
  // The definition at the outermost level: NAME ( params ) [: SEM] {.
  int depth = 0;
  // Index of the first token of the current top-level statement, moved on by each `;`, closing `}`
  // and directive.
  size_t statement = 0;
  for (size_t i = 0; i < toks.size(); ++i) {
    std::string_view t = text(i);
    if (t == "{" || t == "(" || t == "[") ++depth;
    if ((t == "}" || t == ")" || t == "]") && depth > 0) {
      --depth;
      if (depth == 0 && t == "}") statement = i + 1;
      continue;
    }
    if (depth == 0 && t == ";") statement = i + 1;
    if (toks[i].kind == Tok::Directive) statement = i + 1;
    // The name must be at the outermost level, be followed by `(` and not start its statement, so
    // a return type comes before it.
    if (depth != 0 || t != function || i == statement || i + 1 >= toks.size() || text(i + 1) != "(") continue;
    size_t close = i + 1;
    // Finds the parameter list's `)`; if it never closes, close reaches the end and the candidate
    // is skipped.
    for (int d = 0; close < toks.size(); ++close) {
      if (text(close) == "(") ++d;
      if (text(close) == ")" && --d == 0) break;
    }
    size_t body = close;
    while (body < toks.size() && text(body) != "{" && text(body) != ";") ++body;
    // A `;` before any `{` marks a prototype, which is skipped in favour of a later definition.
    if (close >= toks.size() || body >= toks.size() || text(body) != "{") continue;
    if (args.empty()) {
      *entry = function;
      return true;
    }
    std::string returnType;
    // The return type is every token from the statement's start to the name, except inline and
    // static.
    for (size_t k = statement; k < i; ++k) {
      if (text(k) == "inline" || text(k) == "static") continue;
      returnType += std::string(text(k)) + " ";
    }
    std::string semantic;
    for (size_t k = close + 1; k < body; ++k) semantic += std::string(text(k)) + " ";
    // Parameters and argument values are split alike, so the nth uniform parameter takes the nth
    // value.
    std::vector<std::string> params = SplitTopLevel(s, toks, i + 2, close);
    std::vector<std::string> values;
    {
      const std::vector<Tok> argToks = Tokenise(arguments);
      values = SplitTopLevel(arguments, argToks, 0, argToks.size());
    }
    std::string wrapperParams, callArgs;
    size_t bound = 0;
    for (const std::string& p : params) {
      const std::vector<Tok> pt = Tokenise(p);
      if (pt.empty()) continue;
      auto ptext = [&](size_t k) { return std::string_view(p).substr(pt[k].begin, pt[k].end - pt[k].begin); };
      // The parameter's name: the last identifier before a semantic or default.
      std::string name;
      // cut marks a default value, which the wrapper's own parameter leaves out; the name is the
      // last identifier before `:` or `=`, so `out float4 c : COLOR0` gives c.
      size_t cut = pt.size();
      for (size_t k = 0; k < pt.size(); ++k) {
        if (ptext(k) == ":" || ptext(k) == "=") {
          if (ptext(k) == "=") cut = k;
          break;
        }
        if (pt[k].kind == Tok::Identifier) name = std::string(ptext(k));
      }
      if (!callArgs.empty()) callArgs += ", ";
      // Only a parameter whose first token is uniform is bound; each value is parenthesised so it
      // stays one expression at the call.
      if (ptext(0) == "uniform") {
        if (bound >= values.size()) {
          *error = "compile call of " + function + " binds fewer arguments than it has uniform parameters";
          return false;
        }
        callArgs += "(" + values[bound++] + ")";
        continue;
      }
      if (!wrapperParams.empty()) wrapperParams += ", ";
      // The wrapper keeps the parameter's type, name and semantic, so the stage's inputs and
      // outputs stay the same.
      wrapperParams += p.substr(0, cut < pt.size() ? pt[cut].begin : p.size());
      callArgs += name;
    }
    // Too many values is an error as well, so every value must bind to a parameter.
    if (bound != values.size()) {
      *error = "compile call of " + function + " gives more arguments than it has uniform parameters";
      return false;
    }
    *entry = "tarvel_entry";
    // A void function is called without return.
    const bool isVoid = returnType.rfind("void", 0) == 0;
    *source += "\n" + returnType + *entry + "(" + wrapperParams + ") " + semantic + "{ " + (isVoid ? "" : "return ") +
               function + "(" + callArgs + "); }\n";
    return true;
  }
  *error = "no function " + function + " for its compile call";
  return false;
}

namespace {

// "COLOR" is "COLOR0"; semantics are upper case.
std::string NormalSemantic(const char* semantic) {
  // A null semantic becomes empty and stays empty, with no 0 added. `texcoord` becomes `TEXCOORD0`
  // and `SV_Target` becomes `SV_TARGET0`.
  std::string s = semantic ? semantic : "";
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (!s.empty() && !std::isdigit(static_cast<unsigned char>(s.back()))) s += '0';
  return s;
}

// Splits trailing digits off as the usage index and looks the rest up among the vertex usages.
// Example: TEXCOORD3 is TEXCOORD with index 3. Bases outside the table, and usages with no
// attribute location (negative), give false.
bool AttributeOf(const std::string& semantic, int* location) {
  static const std::pair<const char*, BYTE> usages[] = {
      {"POSITION", D3DDECLUSAGE_POSITION}, {"POSITIONT", D3DDECLUSAGE_POSITIONT},
      {"BLENDWEIGHT", D3DDECLUSAGE_BLENDWEIGHT}, {"BLENDINDICES", D3DDECLUSAGE_BLENDINDICES},
      {"NORMAL", D3DDECLUSAGE_NORMAL}, {"COLOR", D3DDECLUSAGE_COLOR},
      {"TANGENT", D3DDECLUSAGE_TANGENT}, {"BINORMAL", D3DDECLUSAGE_BINORMAL},
      {"TEXCOORD", D3DDECLUSAGE_TEXCOORD}};
  size_t digits = semantic.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(semantic[digits - 1]))) --digits;
  const std::string base = semantic.substr(0, digits);
  // Only one or two digits count as the index; a longer run reads as index 0.
  const int index = digits < semantic.size() && semantic.size() - digits < 3 ? std::stoi(semantic.substr(digits)) : 0;
  for (const auto& [name, usage] : usages) {
    if (base == name) {
      *location = platform::d3d9::gl::AttributeLocation(usage, static_cast<BYTE>(index));
      // A negative location means the usage and index have no attribute slot.
      return *location >= 0;
    }
  }
  return false;
}

// Compiled stages of this run by everything that decides them: the source,
// the entry, the stage and the samplers' numbers (no defines reach the
// compiler, and the shader model changes nothing). Effects that share a
// source, and the same effect made again, compile once. Held until it
// would pass kMaxBytes, then started afresh, so a long fuzz run stays
// bounded.
class StageCache {
 public:
  StageCache() = default;
  // Used only by the fork handler, which keeps the replaced cache reachable here.
  explicit StageCache(StageCache* parents) : parents_(parents) {}

  // Each part is prefixed with its length, so different inputs cannot run together into one key.
  // Example: entry `ab` with text `c` gives `2:ab1:c`, and entry `a` with `bc` gives `1:a2:bc`.
  static std::string Key(const std::string& hlsl, const std::string& entry, bool pixel,
                         const std::map<std::string, int>& samplerStages) {
    std::string key;
    auto part = [&](std::string_view text) {
      key += std::to_string(text.size());
      key += ':';
      key += text;
    };
    part(pixel ? "ps" : "vs");
    part(entry);
    // std::map iterates in name order, so the same samplers give the same key however they were
    // inserted.
    for (const auto& [name, stage] : samplerStages) {
      part(name);
      part(std::to_string(stage));
    }
    part(hlsl);
    return key;
  }

  // On a miss returns false and leaves the outputs untouched; on a hit copies out the stored
  // stage, error and success flag.
  bool Find(const std::string& key, CompiledStage* out, std::string* error, bool* ok) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return false;
    *ok = it->second.ok;
    *out = it->second.stage;
    *error = it->second.error;
    return true;
  }

  // The size is estimated before locking, from the key, error, GLSL and each element's sizeof and
  // name.
  void Add(const std::string& key, const CompiledStage& stage, const std::string& error, bool ok) {
    size_t bytes = key.size() + error.size() + stage.glsl.size();
    for (const ConstantSlot& c : stage.constants) bytes += sizeof c + c.name.size();
    for (const Varying& v : stage.inputs) bytes += sizeof v + v.name.size();
    for (const Switch& k : stage.switches) bytes += sizeof k + k.macro.size();
    std::lock_guard<std::mutex> lock(mutex_);
    // Example: with 60 MiB held, a 5 MiB entry would pass 64 MiB, so everything is dropped first
    // and the cache then holds the 5 MiB. An entry larger than the limit on its own is still
    // stored after the clear.
    if (bytes_ + bytes > kMaxBytes) {
      entries_.clear();
      bytes_ = 0;
    }
    // An existing key keeps its first entry, and its bytes are not counted a second time.
    if (entries_.emplace(key, Entry{ok, stage, error}).second) bytes_ += bytes;
  }

 private:
  static constexpr size_t kMaxBytes = 64u << 20;
  struct Entry {
    bool ok;
    CompiledStage stage;
    std::string error;
  };
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
  size_t bytes_ = 0;
  // In a forked child: the copy it replaced, still reachable so the leak
  // checker does not count it.
  [[maybe_unused]] StageCache* parents_ = nullptr;
};

// Never destroyed, as an exit handler may still make an effect. A forked
// child starts an empty one: its copy of the parent's may be half changed,
// its mutex held, by a thread the child does not have.
StageCache* g_cache = nullptr;

// The function-local static runs its initialiser once, even under concurrent first calls. It
// creates the cache and registers a fork handler that runs only in the child.
StageCache& Cache() {
  static const bool made = [] {
    g_cache = new StageCache;
    // The child's new cache points at the copy it replaces, so the parent's entries are not reused
    // there.
    pthread_atfork(nullptr, nullptr, [] { g_cache = new StageCache(g_cache); });
    return true;
  }();
  (void)made;
  return *g_cache;
}

// Declared ahead because CompileStage calls it and it is defined after it.
bool TranslateStage(const std::vector<uint32_t>& spirv, bool pixel, const std::map<std::string, int>& samplerStages,
                    CompiledStage* out, std::string* error);

// Renames every whole-word use of `from` after `start`.
void ReplaceIdentifier(std::string* glsl, const std::string& from, const std::string& to, size_t start) {
  // A match counts only when neither neighbour is a letter, digit or underscore, so replacing `a`
  // in `a+ab` changes only the first.
  auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  // The search resumes after the inserted text, so a replacement is never matched again.
  for (size_t at = glsl->find(from, start); at != std::string::npos; at = glsl->find(from, at)) {
    const size_t end = at + from.size();
    if ((at > 0 && word((*glsl)[at - 1])) || (end < glsl->size() && word((*glsl)[end]))) {
      at = end;
      continue;
    }
    glsl->replace(at, from.size(), to);
    at += to.size();
  }
}

// Replaces SPIRV-Cross's main with one that runs it and then does what
// Direct3D does after the shader.
void WrapMain(std::string* glsl, const std::string& epilogue) {
  // Relies on main being written exactly as this line. Renaming it lets the epilogue define its
  // own main, which calls the shader's first.
  const std::string from = "\nvoid main()\n";
  size_t at = glsl->find(from);
  // Without that line nothing is renamed and no epilogue is added.
  if (at == std::string::npos) return;
  glsl->replace(at, from.size(), "\nvoid tarvel_main()\n");
  *glsl += epilogue;
}

}  // namespace

// Compiles one stage of an effect to GLSL. It reaps a dead compiler first, then returns a cached
// result when there is one, or compiles and then translates. On a miss, out and error always
// receive whatever this run produced.
CompileOutcome CompileStage(const std::string& hlsl, const std::string& entry, bool pixel,
                            const std::map<std::string, int>& samplerStages, CompiledStage* out, std::string* error) {
  ReapDeadCompiler();
  // When shaders compile in process, the cache is neither read nor written.
  const bool cached = !platform::testing::ShadersCompileInProcess();
  std::string key;
  if (cached) {
    key = StageCache::Key(hlsl, entry, pixel, samplerStages);
    bool ok = false;
    // A cached source error is returned as such without compiling again.
    if (Cache().Find(key, out, error, &ok)) return ok ? CompileOutcome::kCompiled : CompileOutcome::kSourceError;
  }
  std::vector<uint32_t> spirv;
  CompiledStage made;
  std::string message;
  CompileOutcome outcome = CompileHlsl(hlsl, entry, pixel, &spirv, &message);
  // A translation failure counts against the source, like a compile error.
  if (outcome == CompileOutcome::kCompiled && !TranslateStage(spirv, pixel, samplerStages, &made, &message)) {
    outcome = CompileOutcome::kSourceError;
  }
  // A compiler that died or hung, or none to be had, says nothing of the
  // source: that is not kept as the source's result.
  const bool sourcesOwn = outcome == CompileOutcome::kCompiled || outcome == CompileOutcome::kSourceError;
  // Add must copy made and message before the moves below empty them.
  if (cached && sourcesOwn) Cache().Add(key, made, message, outcome == CompileOutcome::kCompiled);
  *out = std::move(made);
  *error = std::move(message);
  return outcome;
}

namespace {

// SPIR-V to the GLSL the device links, with what it needs to bind.
bool TranslateStage(const std::vector<uint32_t>& spirv, bool pixel, const std::map<std::string, int>& samplerStages,
                    CompiledStage* out, std::string* error) {
  // An empty module is refused before SPIRV-Cross sees it.
  if (spirv.empty()) {
    *error = "no SPIR-V";
    return false;
  }

  spvc_context context = nullptr;
  if (spvc_context_create(&context) != SPVC_SUCCESS) {
    *error = "SPIRV-Cross has no context";
    return false;
  }
  // Destroying the context at every return frees all that was made from it, the compiler and its
  // GLSL text included, which is why the text is copied into out before returning.
  struct Release {
    spvc_context c;
    ~Release() { spvc_context_destroy(c); }
  } release{context};
  spvc_parsed_ir ir = nullptr;
  spvc_compiler compiler = nullptr;
  // TAKE_OWNERSHIP hands the parsed IR to the compiler instead of copying it.
  if (spvc_context_parse_spirv(context, spirv.data(), spirv.size(), &ir) != SPVC_SUCCESS ||
      spvc_context_create_compiler(context, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &compiler) !=
          SPVC_SUCCESS) {
    *error = spvc_context_get_last_error_string(context);
    return false;
  }
  // Combines the rewriter's texture and SamplerState pairs into GLSL samplers, which
  // get_combined_image_samplers lists further down.
  spvc_compiler_build_combined_image_samplers(compiler);
  spvc_resources resources = nullptr;
  spvc_compiler_create_shader_resources(compiler, &resources);
  const spvc_reflected_resource* list = nullptr;
  size_t count = 0;

  // Stage inputs and outputs by semantic.
  bool hasColour = false;
  // Stage inputs are matched by their HLSL semantic, normalised so a bare name carries index 0.
  spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_STAGE_INPUT, &list, &count);
  for (size_t i = 0; i < count; ++i) {
    std::string semantic =
        NormalSemantic(spvc_compiler_get_decoration_string(compiler, list[i].id, SpvDecorationUserSemantic));
    // Vertex inputs get the fixed attribute location of their usage; an input with none fails the
    // stage.
    if (!pixel) {
      int location = -1;
      if (!AttributeOf(semantic, &location)) {
        *error = "vertex input " + semantic + " has no attribute";
        return false;
      }
      spvc_compiler_set_decoration(compiler, list[i].id, SpvDecorationLocation, static_cast<unsigned>(location));
      spvc_compiler_set_name(compiler, list[i].id, ("tarvel_in_" + semantic).c_str());
    } else {
      // Pixel inputs lose their location and take the same tarvel_SEMANTIC name as the vertex
      // output, so GL links the two by name.
      spvc_compiler_unset_decoration(compiler, list[i].id, SpvDecorationLocation);
      spvc_compiler_set_name(compiler, list[i].id, ("tarvel_" + semantic).c_str());
      spvc_type type = spvc_compiler_get_type_handle(compiler, list[i].type_id);
      // Recorded with its size for the point-sprite copies below and for
      // PretransformedVertexStage.
      out->inputs.push_back({"tarvel_" + semantic, spvc_type_get_vector_size(type)});
    }
  }
  spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_STAGE_OUTPUT, &list, &count);
  for (size_t i = 0; i < count; ++i) {
    std::string semantic =
        NormalSemantic(spvc_compiler_get_decoration_string(compiler, list[i].id, SpvDecorationUserSemantic));
    if (!pixel) {
      spvc_compiler_unset_decoration(compiler, list[i].id, SpvDecorationLocation);
      // POSITION0 and SV_POSITION0 both become tarvel_POSITION, the name the vertex epilogue reads
      // and the check further down looks for.
      if (semantic == "POSITION0" || semantic == "SV_POSITION0") semantic = "POSITION";
      spvc_compiler_set_name(compiler, list[i].id, ("tarvel_" + semantic).c_str());
    } else {
      // NormalSemantic always leaves a trailing digit, so the last character is the render target:
      // COLOR1 writes target 1.
      int target = 0;
      if (semantic.rfind("COLOR", 0) == 0 || semantic.rfind("SV_TARGET", 0) == 0) {
        target = semantic.back() - '0';
      } else {
        *error = "pixel output " + semantic + " is not a colour";
        return false;
      }
      spvc_compiler_set_decoration(compiler, list[i].id, SpvDecorationLocation, static_cast<unsigned>(target));
      spvc_compiler_set_name(compiler, list[i].id, target == 0 ? "tarvel_colour" : ("tarvel_colour" + std::to_string(target)).c_str());
      // hasColour gates the pixel epilogue, whose alpha test reads tarvel_colour. It scales alpha
      // to 0..255 and rounds, so 0.5 becomes floor(127.5 + 0.5) = 128, then compares that with
      // tarvel_alpha.y. TARVEL_ALPHA_FUNC follows D3DCMPFUNC: 8, ALWAYS, compiles the test out,
      // and an unlisted value such as 1 discards every pixel.
      hasColour |= target == 0;
    }
  }

  // Parameters: one block, its layout read back.
  spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &list, &count);
  // A second uniform block fails the stage; all parameters must share one.
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) {
      *error = "more than one constant buffer";
      return false;
    }
    // Different block and instance names per stage keep the vertex and pixel blocks apart in one
    // program.
    spvc_compiler_set_name(compiler, list[i].base_type_id, pixel ? "TarvelPS" : "TarvelVS");
    spvc_compiler_set_name(compiler, list[i].id, pixel ? "tarvel_ps" : "tarvel_vs");
    spvc_type type = spvc_compiler_get_type_handle(compiler, list[i].base_type_id);
    // constantBytes is the block's declared size, from SPIR-V's layout.
    size_t bytes = 0;
    spvc_compiler_get_declared_struct_size(compiler, type, &bytes);
    out->constantBytes = static_cast<uint32_t>(bytes);
    const unsigned members = spvc_type_get_num_member_types(type);
    for (unsigned m = 0; m < members; ++m) {
      ConstantSlot slot;
      const char* name = spvc_compiler_get_member_name(compiler, list[i].base_type_id, m);
      slot.name = name ? name : "";
      // v is reset before each query so one value never carries into the next.
      unsigned v = 0;
      spvc_compiler_type_struct_member_offset(compiler, type, m, &v);
      slot.offset = v;
      v = 0;
      spvc_compiler_type_struct_member_array_stride(compiler, type, m, &v);
      slot.arrayStride = v;
      v = 0;
      spvc_compiler_type_struct_member_matrix_stride(compiler, type, m, &v);
      slot.matrixStride = v;
      // glslang turns HLSL rows into SPIR-V columns.
      slot.columnsContiguous =
          spvc_compiler_has_member_decoration(compiler, list[i].base_type_id, m, SpvDecorationRowMajor);
      out->constants.push_back(slot);
      const spvc_type member = spvc_compiler_get_type_handle(compiler, spvc_type_get_member_type(type, m));
      const spvc_basetype base = spvc_type_get_basetype(member);
      // Scalar int, uint or bool parameters of a pixel stage become switches. Member 2 of bool
      // type, for example, is renamed tarvel_k2 and recorded with macro TARVEL_K2, its offset and
      // whether it is signed.
      if (pixel && (base == SPVC_BASETYPE_INT32 || base == SPVC_BASETYPE_UINT32 || base == SPVC_BASETYPE_BOOLEAN) &&
          spvc_type_get_vector_size(member) == 1 && spvc_type_get_columns(member) == 1 &&
          spvc_type_get_num_array_dimensions(member) == 0) {
        // A name of our own, so the text can be found after SPIRV-Cross.
        const std::string own = "tarvel_k" + std::to_string(m);
        spvc_compiler_set_member_name(compiler, list[i].base_type_id, m, own.c_str());
        out->switches.push_back({slot.offset, "TARVEL_K" + std::to_string(m), base == SPVC_BASETYPE_INT32});
      }
    }
  }

  // Samplers take the name of their stage.
  const spvc_combined_image_sampler* combined = nullptr;
  size_t combinedCount = 0;
  spvc_compiler_get_combined_image_samplers(compiler, &combined, &combinedCount);
  // Each combined sampler is named tarvel_sN, with N the stage number the effect gives that
  // sampler.
  for (size_t i = 0; i < combinedCount; ++i) {
    std::string image = spvc_compiler_get_name(compiler, combined[i].image_id);
    // Strips the rewriter's `__t`: Diffuse__t looks up Diffuse, and with stage 1 becomes
    // tarvel_s1.
    if (image.size() > 3 && image.compare(image.size() - 3, 3, "__t") == 0) image.resize(image.size() - 3);
    auto it = samplerStages.find(image);
    if (it == samplerStages.end()) {
      *error = "texture " + image + " is no sampler of the effect";
      return false;
    }
    spvc_compiler_set_name(compiler, combined[i].combined_id, ("tarvel_s" + std::to_string(it->second)).c_str());
  }

  spvc_compiler_options options = nullptr;
  spvc_compiler_create_compiler_options(compiler, &options);
  // GLSL 330 core, not ES, and without the 420pack extension, so the text stays within what 330
  // accepts without it.
  spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 330);
  spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
  spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ENABLE_420PACK_EXTENSION, SPVC_FALSE);
  spvc_compiler_install_compiler_options(compiler, options);
  const char* glsl = nullptr;
  if (spvc_compiler_compile(compiler, &glsl) != SPVC_SUCCESS || !glsl) {
    *error = spvc_context_get_last_error_string(context);
    return false;
  }
  // Copied before the context is released.
  out->glsl = glsl;
  // Each read of a switch member becomes its macro, which defaults to the member itself.
  if (!out->switches.empty()) {
    // Each switch read through its macro, which is the member unless the
    // program defines it first.
    std::string defaults;
    for (const Switch& k : out->switches) {
      // substr(8) drops `TARVEL_K`, so TARVEL_K2 gives back the member `tarvel_ps.tarvel_k2`.
      const std::string member = "tarvel_ps.tarvel_k" + k.macro.substr(8);
      ReplaceIdentifier(&out->glsl, member, k.macro, 0);
      defaults += "#ifndef " + k.macro + "\n#define " + k.macro + " " + member + "\n#endif\n";
    }
    const size_t line = out->glsl.find('\n');
    // Inserted after the first line, so the version line stays first as GLSL requires.
    out->glsl.insert(line == std::string::npos ? 0 : line + 1, defaults);
  }
  // viewport.zw is the viewport's size in pixels, as the pretransformed stage's divide shows. One
  // pixel spans 2 / z in normalised coordinates, so adding p.w / z to x, and p.w / w to the
  // negated y, moves half a pixel before the divide by p.w.
  if (!pixel) {
    // Only the position's declaration ends in `tarvel_POSITION;`; a shader without one cannot be
    // drawn.
    if (out->glsl.find("tarvel_POSITION;") == std::string::npos) {
      *error = "the vertex shader writes no position";
      return false;
    }
    // A point is as large as the shader's PSIZE within the device's caps,
    // else as the render state says.
    const std::string pointSize =
        out->glsl.find("out float tarvel_PSIZE0;") != std::string::npos
            ? "    gl_PointSize = clamp(tarvel_PSIZE0, 1.0, " + std::to_string(platform::d3d9::gl::kMaxPointSize) + ");\n"
            : "    gl_PointSize = tarvel_point.y;\n";
    // Clip space flipped for rows kept top first, and Direct3D's pixel
    // centres half a pixel right and down of GL's.
    WrapMain(&out->glsl,
             "uniform vec4 tarvel_viewport;\nuniform vec2 tarvel_point;\n"
             "void main()\n{\n    tarvel_main();\n" + pointSize + "    vec4 p = tarvel_POSITION;\n"
             "    gl_Position = vec4(p.x + p.w / tarvel_viewport.z, -p.y + p.w / tarvel_viewport.w, p.z, p.w);\n}\n");
  } else if (hasColour) {
    // Point sprites replace every texture coordinate with the place in
    // the sprite: the shader reads a copy that the wrapper fills.
    std::string sprite, plain;
    // Copies are made only for TEXCOORD inputs, whose declaration must appear in exactly the form
    // built here.
    for (const Varying& v : out->inputs) {
      if (v.name.rfind("tarvel_TEXCOORD", 0) != 0) continue;
      // substr(7) drops `tarvel_`, so tarvel_TEXCOORD0 gets the copy tarvel_sprite_TEXCOORD0.
      const std::string copy = "tarvel_sprite_" + v.name.substr(7);
      static const char* types[] = {"float", "float", "vec2", "vec3", "vec4"};
      static const char* coords[] = {"gl_PointCoord.x", "gl_PointCoord.x", "gl_PointCoord",
                                     "vec3(gl_PointCoord, 0.0)", "vec4(gl_PointCoord, 0.0, 1.0)"};
      // Sizes are clamped to 1..4, so index 0 of the tables is never used.
      const uint32_t n = std::min<uint32_t>(std::max<uint32_t>(v.components, 1), 4);
      const std::string declaration = std::string("in ") + types[n] + " " + v.name + ";";
      const size_t at = out->glsl.find(declaration);
      // An input not declared in that form is left as it is and is not replaced in sprites.
      if (at == std::string::npos) continue;
      // Uses after the declaration move to the copy; the declaration keeps the input's name so the
      // stage still links.
      ReplaceIdentifier(&out->glsl, v.name, copy, at + declaration.size());
      out->glsl.insert(at + declaration.size(), std::string("\n") + types[n] + " " + copy + ";");
      sprite += "    " + copy + " = " + coords[n] + ";\n";
      plain += "    " + copy + " = " + v.name + ";\n";
    }
    // The comparison is the variant's, so a pixel pays for one at most.
    WrapMain(&out->glsl,
             "uniform vec2 tarvel_alpha;\n"
             "void main()\n{\n"
             "#if TARVEL_SPRITE\n" + sprite + "#else\n" + plain + "#endif\n"
             "    tarvel_main();\n"
             "#if TARVEL_ALPHA_FUNC != 8\n"
             "    float a = floor(clamp(tarvel_colour.a, 0.0, 1.0) * 255.0 + 0.5), r = tarvel_alpha.y;\n"
             "#if TARVEL_ALPHA_FUNC == 2\n    bool pass = a < r;\n"
             "#elif TARVEL_ALPHA_FUNC == 3\n    bool pass = a == r;\n"
             "#elif TARVEL_ALPHA_FUNC == 4\n    bool pass = a <= r;\n"
             "#elif TARVEL_ALPHA_FUNC == 5\n    bool pass = a > r;\n"
             "#elif TARVEL_ALPHA_FUNC == 6\n    bool pass = a != r;\n"
             "#elif TARVEL_ALPHA_FUNC == 7\n    bool pass = a >= r;\n"
             "#else\n    bool pass = false;\n"
             "#endif\n"
             "    if (!pass) discard;\n"
             "#endif\n"
             "}\n");
  }
  // Both epilogues go in only when WrapMain finds main in the expected form.
  return true;
}

}  // namespace

// Builds a vertex stage for pretransformed vertices that feeds exactly the inputs a compiled pixel
// stage reads. Position, colours and texture coordinates come from fixed attributes; every other
// input gets zero.
std::string PretransformedVertexStage(const CompiledStage& pixel) {
  std::string s =
      "#version 330\n"
      "layout(location = 0) in vec4 a_position;\n"
      "layout(location = 4) in vec4 a_colour0;\n"
      "layout(location = 5) in vec4 a_colour1;\n";
  // Texture coordinate sets 0..7 sit at locations 8..15.
  for (int i = 0; i < 8; ++i) {
    s += "layout(location = " + std::to_string(8 + i) + ") in vec4 a_texcoord" + std::to_string(i) + ";\n";
  }
  s += "uniform vec4 tarvel_viewport;\nuniform vec2 tarvel_point;\n";
  std::string body;
  for (const Varying& v : pixel.inputs) {
    const char* types[] = {"float", "float", "vec2", "vec3", "vec4"};
    // Component counts are clamped to 1..4, and the swizzle narrows the vec4 attribute to the
    // input's size.
    const uint32_t n = std::min<uint32_t>(std::max<uint32_t>(v.components, 1), 4);
    std::string source = "vec4(0.0)";
    if (v.name == "tarvel_COLOR0") source = "a_colour0";
    if (v.name == "tarvel_COLOR1") source = "a_colour1";
    // "tarvel_TEXCOORD" is 15 characters, so index 15 must be the one digit; TEXCOORD12 keeps
    // zero.
    if (v.name.rfind("tarvel_TEXCOORD", 0) == 0 && v.name.size() == 16 && v.name[15] >= '0' && v.name[15] <= '7') {
      source = std::string("a_texcoord") + v.name[15];
    }
    static const char* swizzles[] = {".x", ".x", ".xy", ".xyz", ""};
    s += std::string("out ") + types[n] + " " + v.name + ";\n";
    body += "    " + v.name + " = " + source + swizzles[n] + ";\n";
  }
  // Pixel x and y become normalised coordinates at the pixel's centre. Example: x = 0 in an
  // 800-wide viewport at 0 gives (0.5 × 2 / 800) − 1 = −0.99875. w = 1 / a_position.w, or 1 when
  // that is 0; multiplying by w makes GL's divide by w give back ndc and z.
  s += "void main()\n{\n"
       "    float w = a_position.w != 0.0 ? 1.0 / a_position.w : 1.0;\n"
       "    vec2 ndc = (a_position.xy + 0.5 - tarvel_viewport.xy) * 2.0 / tarvel_viewport.zw - 1.0;\n"
       "    gl_Position = vec4(ndc * w, a_position.z * w, w);\n"
       "    gl_PointSize = tarvel_point.y;\n" +
       body + "}\n";
  return s;
}

}  // namespace platform::d3dx9
