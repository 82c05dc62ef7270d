// Times the file layer under the output's call patterns, 1 GiB into the page cache, against a plain
// loop of 64 KiB write(2) calls making a file of the same size in the same run; prints medians and
// their ratios. Usage: korvane_file_bench [folder] [repeats] [part of a pattern's name]
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/files/CFile.h"

namespace {

constexpr LONGLONG kGiB = 1LL << 30;
constexpr UINT kBlock = 65536;
constexpr UINT kOutputMode = CFile::modeCreate | CFile::modeWrite | CFile::shareDenyWrite;

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// Processor seconds so far: in the program, and in the system on its behalf.
std::pair<double, double> CpuSeconds() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return {Seconds(usage.ru_utime), Seconds(usage.ru_stime)};
}

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Wall and processor seconds of one call.
struct Timing {
  double nWall, nUser, nSystem;
};

Timing Time(const std::function<void()>& work) {
  const auto [nUser, nSystem] = CpuSeconds();
  const double nWall = Seconds(work);
  const auto [nUserAfter, nSystemAfter] = CpuSeconds();
  return {nWall, nUserAfter - nUser, nSystemAfter - nSystem};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void PlainWriteLoop(const std::string& strPath) {
  std::vector<char> block(kBlock, ' ');
  const int fd = ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) std::abort();
  for (LONGLONG nDone = 0; nDone < kGiB; nDone += kBlock) {
    if (::write(fd, block.data(), kBlock) != kBlock) std::abort();
  }
  ::close(fd);
}

void OpenSized(CFile& out, const std::string& strPath, LONGLONG nSize) {
  if (!out.Open(strPath.c_str(), kOutputMode)) std::abort();
  out.Seek(nSize, CFile::begin);
  if (!out.SetEndOfFile()) std::abort();
  out.Seek(0, CFile::begin);
}

// One Write per copy of a pattern of nLength bytes, the last one cut.
void LayCopies(CFile& out, const char* pPattern, LONGLONG nLength, LONGLONG nSize) {
  for (LONGLONG nPos = 0; nPos < nSize; nPos += nLength) {
    out.Write(pPattern, static_cast<UINT>(std::min(nLength, nSize - nPos)));
  }
}

void Increment(char* pDigits, int nDigits) {
  for (int i = nDigits - 1; i >= 0; --i) {
    if (pDigits[i] != '9') {
      ++pDigits[i];
      return;
    }
    pDigits[i] = '0';
  }
}

// A 6-digit number at offset 2 and a line break after every 78 bytes.
void WriteRecords(CFile& out, LONGLONG nSize) {
  constexpr LONGLONG nRecord = 78, nOffset = 2, nDigits = 6;
  char digits[nDigits];
  std::memset(digits, '0', sizeof digits);
  for (LONGLONG nPos = 0; nPos < nSize;) {
    Increment(digits, nDigits);
    const LONGLONG nCount = std::min(nDigits, nSize - (nPos + nOffset));
    if (nCount > 0) {
      out.Seek(nPos + nOffset, CFile::begin);
      out.Write(digits, static_cast<UINT>(nCount));
    }
    nPos += nRecord;
    if (nPos >= nSize) break;
    out.Seek(nPos, CFile::begin);
    out.Write("\r\n", static_cast<UINT>(std::min<LONGLONG>(2, nSize - nPos)));
    nPos += 2;
  }
}

// The same records patched in place, 1 MiB of the file at a time.
void PatchRecords(char* p, void* pContext) {
  const LONGLONG nBase = *static_cast<const LONGLONG*>(pContext);
  constexpr LONGLONG nStride = 80, nOffset = 2;
  for (LONGLONG nPos = (nBase + nStride - 1) / nStride * nStride; nPos + nStride <= nBase + (1 << 20);
       nPos += nStride) {
    std::memcpy(p + (nPos - nBase) + nOffset, "000123", 6);
    std::memcpy(p + (nPos - nBase) + 78, "\r\n", 2);
  }
}

void PatchAllRecords(CFile& out, LONGLONG nSize) {
  for (LONGLONG nBase = 0; nBase < nSize; nBase += 1 << 20) {
    if (!out.Patch(static_cast<ULONGLONG>(nBase), 1 << 20, PatchRecords, &nBase)) std::abort();
  }
}

// 64 KiB blocks read from an input longer than a block, rewound at its end.
void LayInputBlocks(CFile& out, CFile& in, std::vector<char>& block, LONGLONG nSize) {
  for (LONGLONG nPos = 0; nPos < nSize; nPos += kBlock) {
    const UINT nFirst = in.Read(block.data(), kBlock);
    if (nFirst < kBlock) {
      in.SeekToBegin();
      if (in.Read(block.data() + nFirst, kBlock - nFirst) != kBlock - nFirst) std::abort();
    }
    out.Write(block.data(), static_cast<UINT>(std::min<LONGLONG>(kBlock, nSize - nPos)));
  }
}

struct Case {
  const char* pszName;
  std::function<void(const std::string&)> run;
};

}  // namespace

int main(int argc, char* argv[]) {
  const std::string strDir = argc > 1 ? argv[1] : "/tmp";
  const int nRepeats = std::max(5, argc > 2 ? std::atoi(argv[2]) : 5);
  const std::string strOnly = argc > 3 ? argv[3] : "";
  const std::string strOut = strDir + "/korvane-file-bench.out";
  const std::string strBase = strDir + "/korvane-file-bench.base";
  const std::string strInput = strDir + "/korvane-file-bench.in";
  {
    std::string input(kBlock + 1, '\0');
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>(i * 31);
    std::FILE* f = std::fopen(strInput.c_str(), "wb");
    if (!f || std::fwrite(input.data(), 1, input.size(), f) != input.size()) std::abort();
    std::fclose(f);
  }
  std::vector<char> block(kBlock, ' ');

  std::vector<Timing> recordPassTimes;
  const Case cases[] = {
      {"64 KiB blocks of one byte",
       [&](const std::string& p) {
         CFile out;
         OpenSized(out, p, kGiB);
         LayCopies(out, block.data(), kBlock, kGiB);
         out.Close();
       }},
      {"copies of a 10-byte input",
       [&](const std::string& p) {
         CFile out;
         OpenSized(out, p, kGiB);
         LayCopies(out, "0123456789", 10, kGiB);
         out.Close();
       }},
      {"blocks, then records every 78 bytes",
       [&](const std::string& p) {
         CFile out;
         OpenSized(out, p, kGiB);
         LayCopies(out, block.data(), kBlock, kGiB);
         recordPassTimes.push_back(Time([&] { WriteRecords(out, kGiB); }));
         out.Close();
       }},
      {"blocks, then records patched in place",
       [&](const std::string& p) {
         CFile out;
         OpenSized(out, p, kGiB);
         LayCopies(out, block.data(), kBlock, kGiB);
         recordPassTimes.push_back(Time([&] { PatchAllRecords(out, kGiB); }));
         out.Close();
       }},
      {"blocks read from a 65,537-byte input",
       [&](const std::string& p) {
         CFile out;
         CFile in(strInput.c_str(), CFile::modeRead | CFile::shareDenyWrite);
         OpenSized(out, p, kGiB);
         LayInputBlocks(out, in, block, kGiB);
         in.Close();
         out.Close();
       }},
      {"sizing alone",
       [&](const std::string& p) {
         CFile out;
         OpenSized(out, p, kGiB);
         out.Close();
       }},
  };

  std::printf(
      "1 GiB in %s, median of %d; ratio to a loop of 64 KiB write(2) calls in the same run\n"
      "(the processor time's ratio beside it, less disturbed by others on the machine)\n",
      strDir.c_str(), nRepeats);
  std::printf("%-40s %9s %9s %7s %9s %9s %7s %7s\n", "pattern", "layer s", "loop s", "ratio", "cpu ratio", "min ratio",
              "user s", "sys s");
  for (const Case& c : cases) {
    if (std::string(c.pszName).find(strOnly) == std::string::npos) continue;
    std::vector<double> layerWall, loopWall, layerCpu, loopCpu, layerUser, layerSystem;
    recordPassTimes.clear();
    for (int i = 0; i < nRepeats; ++i) {
      ::unlink(strBase.c_str());
      const Timing loop = Time([&] { PlainWriteLoop(strBase); });
      ::unlink(strBase.c_str());
      ::unlink(strOut.c_str());
      const Timing layer = Time([&] { c.run(strOut); });
      ::unlink(strOut.c_str());
      loopWall.push_back(loop.nWall);
      loopCpu.push_back(loop.nUser + loop.nSystem);
      layerWall.push_back(layer.nWall);
      layerCpu.push_back(layer.nUser + layer.nSystem);
      layerUser.push_back(layer.nUser);
      layerSystem.push_back(layer.nSystem);
    }
    const double nLayer = Median(layerWall), nLoop = Median(loopWall);
    std::printf(
        "%-40s %9.4f %9.4f %7.3f %9.3f %9.3f %7.3f %7.3f\n", c.pszName, nLayer, nLoop, nLayer / nLoop,
        Median(layerCpu) / Median(loopCpu),
        *std::min_element(layerWall.begin(), layerWall.end()) / *std::min_element(loopWall.begin(), loopWall.end()),
        Median(layerUser), Median(layerSystem));
    if (!recordPassTimes.empty()) {
      std::vector<double> wall, user, system;
      for (const Timing& t : recordPassTimes) {
        wall.push_back(t.nWall);
        user.push_back(t.nUser);
        system.push_back(t.nSystem);
      }
      std::printf("%-40s %9.4f %9s %7.3f %9s %9s %7.3f %7.3f\n", "  of which the record pass", Median(wall), "",
                  Median(wall) / nLoop, "", "", Median(user), Median(system));
    }
  }
  ::unlink(strInput.c_str());
  return 0;
}
