// Sample data only: names, numbers, dates and amounts are invented. Every
// line is at most 64 columns (font B on 80 mm paper) and ends with a line
// feed; texts are Windows-1252.
#include "sample_documents.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "quillmar.h"

namespace samples {

// The same key is kept in three forms: these digits, kAccessKeyPairs and the chNFe parameter of
// the URL. They must be changed together. The digits also contain what the receipt prints
// elsewhere: the issuer's CNPJ (12345678000195), the series (001) and the number (000001234).
const char kAccessKeyDigits[] = "43240312345678000195650010000012341123456787";
const char kAccessKeyPairs[] = "43,24,03,12,34,56,78,00,01,95,65,00,10,00,00,12,34,11,23,45,67,87";
const char kConsultationUrl[] =
    "https://www.sefaz.rs.gov.br/NFCE/NFCE-COM.aspx"
    "?chNFe=43240312345678000195650010000012341123456787"
    "&nVersao=100"
    "&tpAmb=2"
    "&dhEmi=323032342d30332d31355431303a33323a34352d30333a3030"
    "&vNF=56.70"
    "&vICMS=7.21"
    "&digVal=6b33516d385a624e34705237745632775935614339654730694b733d"
    "&cIdToken=00001"
    "&cHashQRCode=E6FE438FF12E70F621E5A589C03EE4EC9B9E7D9B";

// sizeof counts the closing NUL, hence the -1. For the pairs, 22 groups of two digits and a comma,
// less the comma the last one lacks, give 65 characters.
static_assert(sizeof kConsultationUrl - 1 == 327);
static_assert(sizeof kAccessKeyDigits - 1 == 44);
static_assert(sizeof kAccessKeyPairs - 1 == 22 * 3 - 1);

namespace {

// Layout width in bytes, which equals columns because the texts hold one byte per character. The
// builders below also write column numbers and blank counts out by hand (42, 64, 20 + 44), so
// changing this constant alone breaks the alignment.
constexpr size_t kColumns = 64;
// The address of the consultation page: the URL up to its query.
constexpr size_t kUrlPageLength = 46;

// Justification centre, font B, line-spacing code 0, no emphasis.
constexpr int kCentre = 1, kFontB = 1, kSpacing0 = 0, kNoEmphasis = 0;

std::string rule(char c) { return std::string(kColumns, c); }

std::string blanks(size_t n) { return std::string(n, ' '); }

// `left` from column 1 and `right` ending in column 64.
std::string left_right(const std::string& left, const std::string& right) {
  // A sum of exactly 64 is refused too, so at least one blank separates the two parts. "VALOR
  // TOTAL R$" (14) and "56,70" (5) get 45 blanks between them.
  if (left.size() + right.size() >= kColumns) throw std::logic_error("line too long: " + left);
  return left + blanks(kColumns - left.size() - right.size()) + right;
}

// print_block centres every line. Filling the text with blanks to 64 columns keeps it at the left
// edge, where a short line would move to the middle. The text may have at most 63 characters.
std::string padded(const std::string& text) { return left_right(text, ""); }

// Writes `text` into `line` so that it ends in the (1-based) column `last`.
void end_at(std::string& line, size_t last, const std::string& text) {
  // The line only grows here; a longer one keeps its tail.
  if (line.size() < last) line.resize(last, ' ');
  // Overwrites rather than inserts, so columns already set stay in place. With `last` 64, "4,50"
  // lands in columns 61-64. `text` must not be longer than `last`: the unsigned difference would
  // wrap and replace would throw.
  line.replace(last - text.size(), text.size(), text);
}

// Writes `text` into `line` from the (1-based) column `first`.
void start_at(std::string& line, size_t first, const std::string& text) {
  // `first` counts from 1. "Emp: 001" from column 47 needs a size of 46 + 8 = 54, and any gap
  // before it is filled with blanks.
  if (line.size() < first - 1 + text.size()) line.resize(first - 1 + text.size(), ' ');
  line.replace(first - 1, text.size(), text);
}

// A heading between "=" to 64 columns: `before` signs, a blank, the text, a
// blank, the rest.
std::string heading(const std::string& text, size_t before) {
  // `before` plus the text plus the two blanks must not exceed 64, since the count of closing
  // signs is unsigned. heading("ICMS", 29) gives 29 signs, 6 characters and 29 signs.
  return std::string(before, '=') + " " + text + " " +
         std::string(kColumns - before - text.size() - 2, '=');
}

// Cents as "1234,56": decimal comma, two decimals.
std::string money(int64_t cents) {
  // Expects an amount of zero or more, because a negative remainder would put its sign after the
  // comma. 1234567 becomes "12345,67", without a thousands separator, and 5 becomes "0,05".
  std::string s = std::to_string(cents / 100) + ",";
  const int64_t c = cents % 100;
  if (c < 10) s += "0";
  return s + std::to_string(c);
}

std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) {
    // The last check on width, and the only one for lines written as plain literals or placed with
    // start_at and end_at. A longer line stops the building of the block instead of wrapping on
    // paper.
    if (l.size() > kColumns) throw std::logic_error("line too long: " + l);
    out += l;
    out += '\n';
  }
  return out;
}

// The issuer's four lines, shared by both documents.
const std::vector<std::string>& issuer() {
  // A hex escape takes in every hex digit that follows it. Here "o" and "m" end the escapes;
  // before a letter from a to f the literal would have to be split.
  static const std::vector<std::string> lines = {
      "MERCADO EXEMPLO COMERCIO DE ALIMENTOS LTDA",
      "CNPJ: 12.345.678/0001-95 Inscri\xE7\xE3o Estadual: 096/1234567",
      "Rua: Avenida das Flores N\xFAmero: 1234 Bairro: Centro",
      "Cidade: Porto Alegre - RS Fone: (51) 3333-4444",
  };
  return lines;
}

// The operator line: name from column 1, company in 47-54, till in 57-64.
std::string operator_line() {
  std::string line = "Operador: 01 - MARIA DA SILVA";
  start_at(line, 47, "Emp: 001");
  start_at(line, 57, "PDV: 003");
  return line;
}

struct Item {
  const char* code;
  const char* description;  // at most 18 characters
  int64_t cents;            // unit price, at most 9,99
};

// The prices add up to 5670 cents, and the URL's vNF parameter states the same 56.70 as fixed
// text. A changed price needs that parameter changed too.
constexpr Item kItems[] = {
    {"7891000100103", "ARROZ BRANCO 1KG", 450},   {"7891000100110", "FEIJAO PRETO 1KG", 399},
    {"7891000100127", "CAFE TORRADO 250G", 725},  {"7891000100134", "ACUCAR CRISTAL 1KG", 210},
    {"7891000100141", "OLEO DE SOJA 900ML", 990}, {"7891000100158", "LEITE INTEGRAL 1L", 535},
    {"7891000100165", "SAL REFINADO 1KG", 175},   {"7891000100172", "MACARRAO 500G", 680},
    {"7891000100189", "FARINHA TRIGO 1KG", 845},  {"7891000100196", "BISCOITO MAISENA", 661},
};

int64_t items_total() {
  int64_t sum = 0;
  for (const Item& i : kItems) sum += i.cents;
  return sum;
}

// The columns must match the heads in build_receipt_block1. The description is cut or filled to 18
// characters (columns 15-32), so the right-aligned item number always falls in 33-34. A unit price
// of 10,00 would fill 55-59 and run into the line total in 60-64, hence the limit of 9,99.
std::string item_line(size_t n, const Item& item) {
  std::string line = item.code;  // columns 1-13
  std::string description = item.description;
  description.resize(18, ' ');
  std::string number = std::to_string(n);
  if (number.size() < 2) number = " " + number;
  start_at(line, 15, description + number);  // 15-34
  start_at(line, 50, "1");                   // quantity
  start_at(line, 52, "UN");
  start_at(line, 55, money(item.cents));  // 55-58
  end_at(line, 64, money(item.cents));    // quantity 1: the line total
  return line;
}

// Eleven groups of four digits with a blank between them, 54 columns in all: "4324 0312 ... 6787".
std::string access_key_groups() {
  std::string out;
  for (size_t i = 0; i < 44; i += 4) {
    if (i > 0) out += ' ';
    out.append(kAccessKeyDigits + i, 4);
  }
  return out;
}

std::string build_receipt_block1() {
  // A copy, so that the lines added below do not end up in the list the report shares.
  std::vector<std::string> l = issuer();
  l.push_back(rule('-'));
  // 3 + 58 + 3 columns, exactly the full width; a longer title needs fewer blanks or join throws.
  l.push_back(blanks(3) + "DOCUMENTO AUXILIAR DA NOTA FISCAL DE CONSUMIDOR ELETRONICA" + blanks(3));
  l.push_back(rule('-'));
  std::string heads = "---CODIGO----";
  start_at(heads, 15, "DESCRICAO");
  start_at(heads, 48, "QNT");
  start_at(heads, 52, "UN");
  start_at(heads, 55, "UNIT");
  start_at(heads, 60, "TOTAL");
  l.push_back(heads);
  l.push_back(rule('_'));
  size_t n = 0;
  // The increment comes before the call, so items are numbered from 1 and `n` is left holding the
  // item count (10) for the total line below.
  for (const Item& item : kItems) l.push_back(item_line(++n, item));
  l.push_back(rule('-'));
  l.push_back(left_right("QTD. TOTAL DE ITENS", std::to_string(n)));
  l.push_back(left_right("VALOR TOTAL R$", money(items_total())));
  l.push_back("");
  l.push_back(left_right("FORMA DE PAGAMENTO", "Valor Pago"));
  l.push_back(left_right("Dinheiro", money(items_total())));
  l.push_back(rule('-'));
  l.push_back(blanks(5) + "EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL" + blanks(6));
  l.push_back(rule('-'));
  l.push_back("Numero: 000001234 Serie: 001 Emissao: 15/03/2024 10:32:45");
  l.push_back("Via Consumidor");
  l.push_back("Consulte pela Chave de Acesso em:");
  // The first 46 characters end just before the "?". kUrlPageLength must follow any change to the
  // page address.
  l.push_back(std::string(kConsultationUrl, kUrlPageLength));
  l.push_back(access_key_groups());
  l.push_back("Protocolo de Autorizacao: 143240000012345 15/03/2024 10:32:47");
  return join(l);
}

std::string build_receipt_block2() {
  return join({rule('-'), blanks(18) + "CONSUMIDOR NAO IDENTIFICADO" + blanks(19), rule('-')});
}

std::string build_receipt_block3() {
  // The four empty strings at the end become bare line feeds, which advance the paper before
  // print_receipt cuts it.
  return join({rule('-'), "PROCON: Rua Sete de Setembro, 1000",
               "Centro Historico - Porto Alegre - RS", "TELEFONE: (51) 3289-1774",
               "Ope: 01 - MARIA DA SILVA", rule('-'), operator_line(), rule('-'), "", "", "", ""});
}

// The printed text and the basis points are separate fields and must agree: "07,00%" goes with
// 700.
struct Rate {
  const char* rate;  // "07,00%"
  int64_t basis_points;
  int64_t base_cents;
};

int64_t tax_of(const Rate& r) { return (r.base_cents * r.basis_points + 5000) / 10000; }

// Column heads and rate lines: rate in 1-6, base ending in 42, tax in 64.
std::string tax_heads() {
  std::string line = "Aliquota";
  end_at(line, 42, "Base Calc.(R$)");
  end_at(line, 64, "Imposto(R$)");
  return line;
}

// `first` must end before the base begins, because end_at overwrites whatever stands in its
// columns.
std::string tax_line(const std::string& first, int64_t base, int64_t tax) {
  std::string line = first;
  end_at(line, 42, money(base));
  end_at(line, 64, money(tax));
  return line;
}

constexpr Rate kIcmsRates[] = {
    {"04,00%", 400, 15030},   {"07,00%", 700, 284550}, {"12,00%", 1200, 96720},
    {"17,00%", 1700, 512300}, {"18,00%", 1800, 78915}, {"25,00%", 2500, 23480},
};
constexpr Rate kIssqnRates[] = {{"02,00%", 200, 45000}, {"05,00%", 500, 12850}};

// The array is taken by reference so that its length is deduced; a rate added to a table is
// printed and totalled without any change here.
template <size_t N>
void add_tax_table(std::vector<std::string>& l, const Rate (&rates)[N], const char* total) {
  int64_t base = 0, tax = 0;
  l.push_back(tax_heads());
  for (const Rate& r : rates) {
    l.push_back(tax_line(r.rate, r.base_cents, tax_of(r)));
    base += r.base_cents;
    // Sums the rounded taxes, not the exact ones, so the printed rows always add up to the printed
    // total. For ICMS that is 1392,92 on a base of 10109,95.
    tax += tax_of(r);
  }
  l.push_back(blanks(20) + std::string(44, '-'));
  l.push_back(tax_line(total, base, tax));
}

// The day's figures, in cents.
constexpr int64_t kGross = 1234567, kCancelIcms = 12350, kDiscountIcms = 4590, kCancelIssqn = 0,
                  kDiscountIssqn = 1200;
// 1234567 - 12350 - 4590 - 0 - 1200 = 1216427, printed as 12164,27. The surcharges printed below
// the net line do not enter it.
constexpr int64_t kNet = kGross - kCancelIcms - kDiscountIcms - kCancelIssqn - kDiscountIssqn;

std::string build_report_block2() {
  std::vector<std::string> l;
  l.push_back(rule('-'));
  l.push_back(left_right("Data: 15/03/2024 22:15:08", "COO: 004821"));
  l.push_back(rule('-'));
  l.push_back(blanks(19) + "RESUMO DO MOVIMENTO DIARIO" + blanks(19));
  l.push_back(rule('='));
  l.push_back(padded("MOVIMENTO DO DIA: 15/03/2024"));
  l.push_back(padded("TOTALIZADORES"));
  l.push_back(left_right("VENDA BRUTA DIARIA:", money(kGross)));
  l.push_back(left_right("CANCELAMENTO ICMS:", money(kCancelIcms)));
  l.push_back(left_right("DESCONTO ICMS:", money(kDiscountIcms)));
  l.push_back(left_right("CANCELAMENTO ISSQN:", money(kCancelIssqn)));
  l.push_back(left_right("DESCONTO ISSQN:", money(kDiscountIssqn)));
  l.push_back(blanks(36) + std::string(28, '-'));
  l.push_back(left_right("VENDA LIQUIDA:", money(kNet)));
  l.push_back(left_right("ACRESCIMO ICMS:", money(850)));
  l.push_back(left_right("ACRESCIMO DE ISSQN:", money(0)));
  l.push_back(heading("ICMS", 29));
  add_tax_table(l, kIcmsRates, "Total ICMS:");
  // This head belongs to the three amounts that open build_report_block3, so the two blocks make
  // sense only when printed one right after the other.
  l.push_back(left_right("Nao Tributados", "Valor Acumulado(R$)"));
  return join(l);
}

struct Payment {
  const char* name;
  int64_t cents;
};

constexpr Payment kPayments[] = {
    {"DINHEIRO", 512340}, {"CHEQUE", 25000},   {"TICKET", 18760},  {"CARTAO", 498215},
    {"VALE", 3500},       {"CONVENIO", 45210}, {"CONTRA-VALE", 0}, {"CREDIARIO", 61890},
    {"BOLETO", 12000},    {"DUPLICATA", 0},    {"TEF", 39677},
};

struct Summary {
  const char* name;
  int count;
  int64_t cents;
};

// The first amount repeats kNet and the third kCancelIcms as plain numbers; change them along with
// the day's figures.
constexpr Summary kSummary[] = {
    {"Autorizadas", 312, 1216427},
    {"Contingencias nao transmitida", 0, 0},
    {"Canceladas", 4, 12350},
    {"Inutilizadas", 1, 0},
};

std::string build_report_block3() {
  std::vector<std::string> l;
  l.push_back(left_right("Substituicao", money(35410)));
  l.push_back(left_right("Isento", money(128900)));
  l.push_back(left_right("Nao tributado", money(8752)));
  l.push_back(heading("ISSQN", 28));
  add_tax_table(l, kIssqnRates, "Total ISSQN:");
  l.push_back(heading("FORMAS DE PAGAMENTO", 21));
  l.push_back(left_right("Meio Pagamento", "Valor Acumulado(R$)"));
  // Methods with nothing taken are listed as well, as "0,00".
  for (const Payment& p : kPayments) l.push_back(left_right(p.name, money(p.cents)));
  l.push_back(heading("RESUMO NFC-E", 25));
  for (const Summary& s : kSummary) {
    std::string line = s.name;
    // Counts end in column 48, so a name must leave room before them; the longest here has 29
    // characters.
    end_at(line, 48, std::to_string(s.count));
    end_at(line, 64, money(s.cents));
    l.push_back(line);
  }
  l.push_back(left_right("Numero da ultima NFC-e emitida", "000001547"));
  l.push_back(rule('-'));
  l.push_back(operator_line());
  l.push_back(rule('-'));
  l.push_back("");
  l.push_back("");
  l.push_back("");
  return join(l);
}

// The export's result is dropped, so a block that is refused or not fully sent does not stop the
// calls after it. A block must fit the export's text limit, since a longer text is refused whole.
void print_block(const std::string& text) {
  ImprimeTexto(text.c_str(), kCentre, kFontB, kSpacing0, kNoEmphasis);
}

}  // namespace

const std::string& receipt_block(int n) {
  // All three blocks are built on the first call, whatever `n` is, and kept until the program
  // ends, so the returned reference stays valid. A line that is too long therefore shows up as an
  // exception from that first call.
  static const std::string blocks[] = {build_receipt_block1(), build_receipt_block2(),
                                       build_receipt_block3()};
  if (n < 1 || n > 3) throw std::out_of_range("receipt block");
  return blocks[n - 1];
}

const std::string& report_block(int n) {
  // The first block is the issuer's lines alone; the receipt has them at the top of its own first
  // block.
  static const std::string blocks[] = {join(issuer()), build_report_block2(),
                                       build_report_block3()};
  if (n < 1 || n > 3) throw std::out_of_range("report block");
  return blocks[n - 1];
}

// The order of the calls is the order on paper. `pairs` is good for one call only: the split turns
// its commas into NULs, so a second call with the same buffer would read just the first number,
// 43.
void print_receipt(const std::string& model, char* pairs) {
  ImprimeLogoNV(1, 0, 0);
  print_block(receipt_block(1));
  // Model names are compared exactly, here and below. An unknown or empty name gets the single
  // Code 128 symbol and the ImprimeQRCODE_M1 command.
  if (model == "RQ50") {
    ImprimeCode128_C(pairs, kCentre, 1, 2);  // two symbols, module width 2
  } else {
    ImprimeCode128C(pairs, kCentre, 1);
  }
  print_block(receipt_block(2));
  // Centred, model 1, module size 4, level L.
  if (model == "RQ12-F" || model == "RQ12-D" || model == "RQ33-F") {
    ImprimeQRCODE_M2(kCentre, 1, 4, 0, kConsultationUrl);
  } else {
    ImprimeQRCODE_M1(kCentre, 1, 4, 0, kConsultationUrl);
  }
  print_block(receipt_block(3));
  // Must come last: block 3 ends with the line feeds that move the text on before the cut.
  AcionaGuilhotina();
}

void print_report(const std::string& model) {
  (void)model;  // the report is the same for every model
  // Logo 2, where the receipt uses logo 1.
  ImprimeLogoNV(2, 0, 0);
  print_block(report_block(1));
  print_block(report_block(2));
  print_block(report_block(3));
  AcionaGuilhotina();
}

}  // namespace samples
