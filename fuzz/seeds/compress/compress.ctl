; Archivers for the scenario runs: ZIP and ARJ.
ARCHIVER ZIP
EXTENSION Z??
ADD zip -j -q %a %f
EXTRACT unzip -o -qq %a -d %f
IDENT 0,PK
END

ARCHIVER ARJ
EXTENSION A??
ADD arj a -e -y %a %f
EXTRACT arj e -y %a %f
IDENT 0,`
END
