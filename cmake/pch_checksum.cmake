# Writes <PCH>.sum, which ccache hashes in place of the precompiled header itself
# (pch_external_checksum): a digest of the preprocessed text it was made from (PREPROCESSED,
# without line markers). The header records its build tree's path; the text does not, so
# trees at other paths share cached objects. Run before any user of the header is compiled.
file(SHA256 ${PREPROCESSED} sum)
file(WRITE ${PCH}.sum "${sum}\n")
file(REMOVE ${PREPROCESSED})
