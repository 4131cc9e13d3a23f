// Seeds of fuzz_trust_order (trust_order_fuzz.cpp): the layouts the order is about. Read by
// seeds_from_tests.py, never compiled.
const char* const layouts[] = {
    "@A-REJECT@|A0:@A@", "@B@|A0:@A@",           "@A@|A0:@B@",      "@A@|A0:@A-REJECT@",
    "|A0:@A@|/|A0:@B@",  "|I0:@I@|/|A0:@B@",     "|A0:@A@|A1:@B@",  "|A0:~dangling|A1:@A@",
    "|A0:~loop|A1:@A@",  "|A0:~dir|A1:@A@",      "|A0:junk|A1:@A@", "@A@|I0:@I@",
    "@I@|A0:@A@",        "@A@|I0:@I@@A-REJECT@", "@A@|I0:@I@@B@",   "@A-REJECT@|I0:@I@@A@",
};
