/* Added to the default layout when tarnel-cli is linked statically: the code that runs rarely
   (cold parts of functions, start-up and exit code) goes after the rest instead of before it.
   A static program registers its whole frame table, which the unwinder sorts by address at the
   first thrown exception (--help and every argument error); in this order the table is nearly
   sorted already, and that first throw costs about a millisecond less. */
SECTIONS
{
  .text.cold : { *(.text.unlikely .text.*_unlikely .text.unlikely.* .text.startup .text.startup.* .text.exit .text.exit.*) }
}
INSERT AFTER .text;
